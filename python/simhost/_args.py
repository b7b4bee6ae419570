"""The package's pure-Python calls refuse arguments as the compiled module does: a call its
signature does not take (a missing, extra or unknown argument) is a simhost.ArgumentError of
one line naming the function and what was wrong, the name of an unknown keyword excerpted."""
from __future__ import annotations

import functools
import inspect
import re
from typing import Any, Callable, Optional, TypeVar

from . import _core

F = TypeVar("F", bound=Callable[..., Any])

_CONTROL = re.compile("[\x00-\x1f\x7f]")


def printable(text: str) -> str:
    """`text` with its control characters (a line break, an escape sequence's ESC) as \\xNN, as
    simhost's messages quote what a file or a name holds: one line that drives no terminal."""
    return _CONTROL.sub(lambda m: f"\\x{ord(m[0]):02x}", text)


def _mismatch(name: str, sig: inspect.Signature, args: tuple, kwargs: dict) -> Optional[str]:
    """What is wrong with the call, or None when `sig` takes it."""
    if not any(p.kind is p.VAR_KEYWORD for p in sig.parameters.values()):
        for key in kwargs:
            if key not in sig.parameters:
                return f"{name}: unexpected keyword argument '{_core._excerpt(key)}'"
    try:
        sig.bind(*args, **kwargs)
    except TypeError as e:
        return f"{name}: {e}"
    return None


def checked(f: F) -> F:
    """`f`, raising ArgumentError for a call its signature refuses; what `f` itself raises
    passes unchanged. A call that binds costs one more frame, nothing else."""
    sig = inspect.signature(f)
    name = f.__qualname__.split(".")[0] if f.__name__ == "__init__" else f.__name__

    @functools.wraps(f)
    def call(*args: Any, **kwargs: Any) -> Any:
        try:
            return f(*args, **kwargs)
        except TypeError:
            # An inherited __init__ is named by the class called (RisingEdge, not Edge).
            shown = type(args[0]).__name__ if f.__name__ == "__init__" and args else name
            wrong = _mismatch(shown, sig, args, kwargs)
            if wrong is None:
                raise
            raise _core.ArgumentError(wrong) from None
    return call  # type: ignore[return-value]
