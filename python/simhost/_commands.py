"""Names that are both a function and a ``python3 -m`` command: ``simhost.sweep`` and
``simhost.test``.

``python3 -m simhost.NAME`` needs a module simhost/NAME.py, and importing it binds the package's
attribute NAME to that module, over the function of the same name. Each such module therefore
makes itself callable as the function: ``command_module(__name__, function)`` gives the module
the type of a module that calls `function` (setting a module's ``__class__`` to a ModuleType
subclass is how Python lets a module customise itself) and the function's name, signature
and docstring, so ``simhost.NAME(...)`` and ``inspect.signature(simhost.NAME)`` are the
function's whichever of the two the attribute holds.
"""
from __future__ import annotations

import inspect
import sys
import types
from typing import Any, Callable


class _CommandModule(types.ModuleType):
    """A module that calls its `__wrapped__` function."""

    def __call__(self, *args: Any, **kwargs: Any) -> Any:
        return self.__wrapped__(*args, **kwargs)


def command_module(name: str, function: Callable) -> None:
    """Makes the module `name` callable as `function` (see the module's docstring)."""
    module = sys.modules[name]
    if name == "__main__":
        return  # run as the command: nothing binds it to the package
    module.__class__ = _CommandModule
    module.__wrapped__ = function
    module.__signature__ = inspect.signature(function)
