"""The std_ulogic values a Simulation returns: one-character strings that also compare as cocotb
users compare them."""
from __future__ import annotations

import numbers

from . import _core

__all__ = ["Logic"]

# IEEE 1164 To_X01: 0 and L are 0, 1 and H are 1, the rest X (None here).
_TO_X01 = {"0": 0, "L": 0, "1": 1, "H": 1}


class Logic(str):
    """A std_ulogic value: one of the characters U X 0 1 Z W L H -, a ``str``.

    It equals its character (``v == "1"``), and ``'0'`` and ``'1'`` also equal ``0``/``False``
    and ``1``/``True``. ``bool(v)`` and ``int(v)`` go through To_X01: 0 and L are 0, 1 and H are
    1, and U X Z W - raise simhost.StimulusError. It hashes as its character, so that it finds
    ``"1"`` in a set or a dict: ``1 in {v}`` is False although ``v == 1``.
    """

    __slots__ = ()

    def __eq__(self, other: object) -> bool:
        if isinstance(other, numbers.Integral):
            c = str.__str__(self)
            return (c == "1" and other == 1) or (c == "0" and other == 0)
        return str.__eq__(self, other)

    def __ne__(self, other: object) -> bool:
        return not self.__eq__(other)

    __hash__ = str.__hash__

    def _x01(self, what: str) -> int:
        try:
            return _TO_X01[str.__str__(self)]
        except KeyError:
            raise _core.StimulusError(f"{what}: the std_ulogic value '{str.__str__(self)}' is neither 0 nor 1 "
                                      f"(To_X01 gives X); compare it with a character instead") from None

    def __bool__(self) -> bool:
        return bool(self._x01("bool"))

    def __int__(self) -> int:
        return self._x01("int")

    def __reduce__(self) -> tuple:
        return Logic, (str.__str__(self),)


LOGIC_VALUES = tuple(Logic(c) for c in _core.STD_ULOGIC)
_core._set_logic_values(LOGIC_VALUES)
