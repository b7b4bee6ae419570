"""Coroutine testbenches: triggers to await, tasks, synchronisation, and the scheduler that runs them.

A testbench is an ``async def`` function run by ``Simulation.run_test``; it and the tasks it
starts with ``Simulation.start_soon`` await triggers:

- ``Timer(t, unit=None)``: the start of time now + t (its cycles not yet run, so an event set
  then falls in its delta cycle 0, as a stimulus line at that time does);
- ``Edge(name)``, ``RisingEdge(name)``, ``FallingEdge(name)``: after the delta cycle in which
  the signal changes (rises, falls as IEEE 1164's rising_edge and falling_edge: To_X01 of the
  old value '0' and of the new '1', or the reverse; L to H rises, U to 1 does not); the new
  value is the result;
- ``NextDelta()``: after the next delta cycle at the current time (at once if none is due);
- ``ReadOnly()``: after the last delta cycle of the current time, values settled; once per time
  step, and set() is refused until the time moves on;
- ``First(*awaitables)``: whichever fires first (the first given, of several at once); the
  trigger is the result (a coroutine given is started as a task, and that task is the result;
  a task that failed raises its exception);
- ``Combine(*awaitables)``: when all have fired;
- a ``Task``: its end; its result is the result (its exception is raised);
- ``Event.wait()``, ``Lock.acquire()``, ``Queue.get()`` and ``Queue.put()``: see those classes.

Order: the simulation stops at each point some trigger waits for. The tasks whose triggers
fired there resume one at a time, in the order in which they began to wait; a task started
with ``start_soon`` first runs after the tasks already due, and so does a task that an
``Event.set()``, a ``Lock.release()`` or a ``Queue`` operation resumes. The simulation goes on
only when every task is waiting again, so an event a task sets is applied in the next delta
cycle, as ``set()`` always is.

Failures never vanish: a task that ends with an exception fails the test unless that exception
was raised in a task awaiting it (``await task``, ``with_timeout``, ``First``, ``Combine``) or
read with ``task.result()`` or ``task.exception()`` by the time every task waits again.
"""
from __future__ import annotations

import inspect
import itertools
import numbers
from collections import deque
from decimal import Decimal
from fractions import Fraction
from typing import Any, Coroutine, Generator, Optional

from . import _core
from ._args import checked
from ._core import AdvanceMode, EdgeKind, StopReason

_excerpt = _core._excerpt
_MISSING = object()  # an argument not given
_MAX_FS = 2**63 - 1  # a duration in femtoseconds within 64 bits, as the compiled Simulation takes it

__all__ = ["CancelledError", "Combine", "Edge", "Event", "FallingEdge", "First", "Lock", "NextDelta", "Queue",
           "QueueEmpty", "QueueFull", "ReadOnly", "RisingEdge", "SimTimeoutError", "Task", "Timer", "Trigger",
           "with_timeout"]

# The scheduler's codes, as plain names for its loop.
_NEXT_TIMER, _SETTLED, _NEXT_DELTA = AdvanceMode.NEXT_TIMER, AdvanceMode.SETTLED, AdvanceMode.NEXT_DELTA
_EDGE, _REACHED, _NOTHING_LEFT = StopReason.EDGE, StopReason.REACHED, StopReason.NOTHING_LEFT



class CancelledError(_core.Error):
    """Raised where a cancelled task is awaited."""


class SimTimeoutError(_core.Error, TimeoutError):
    """with_timeout: the time ran out before the trigger fired."""


class QueueEmpty(_core.Error):
    """Queue.get_nowait on an empty queue."""


class QueueFull(_core.Error):
    """Queue.put_nowait on a full queue."""


def _duration_fs(duration: Any, unit: Optional[str], what: str) -> int:
    """A duration as Timer takes it, in femtoseconds: `duration` alone ("10 ns", (1.5, "ns"),
    femtoseconds) or a number with `unit` (10, "ns"; 1.5, "ns": decimals exact)."""
    if unit is None:
        if type(duration) is int and 0 <= duration <= _MAX_FS:
            return duration
        return _core._time_fs(duration, what)
    if not isinstance(unit, str):
        raise _core.ArgumentError(f"{what}: the unit is a str such as \"ns\", not {_excerpt(repr(unit))}")
    if isinstance(duration, (bool, str)) or not isinstance(duration, (numbers.Real, Decimal)):
        raise _core.StimulusError(f"{what}: with a unit, the duration is a number, not {_excerpt(repr(duration))}")
    if isinstance(duration, Fraction) and duration.denominator != 1:
        duration = Decimal(duration.numerator) / Decimal(duration.denominator)
    if isinstance(duration, Decimal):
        if not duration.is_finite():
            raise _core.StimulusError(f"{what}: bad time {_excerpt(repr(duration))}")
        return _core._time_fs(f"{duration:f} {unit}", what)
    return _core._time_fs((duration, unit), what)


def _awaitable(aw: Any, what: str) -> Any:
    """`aw` as something the scheduler waits on: a trigger or a task as it is, a coroutine (or
    another awaitable of ours, such as Combine) as a task started when first waited on."""
    if isinstance(aw, (Trigger, Task)):
        return aw
    if hasattr(aw, "send") and hasattr(aw, "throw"):
        return Task(aw)
    if isinstance(aw, Combine):
        return Task(_await(aw))
    raise _core.ArgumentError(f"{what}: {_excerpt(repr(aw))} is not a trigger, a task or a coroutine")


async def _await(aw: Any) -> Any:
    return await aw


class Trigger:
    """Something a testbench coroutine awaits; the scheduler resumes it when it fires.

    Each kind registers its own wait: ``_prime(scheduler, wait)`` arranges for
    ``scheduler._fire(wait, self, value)`` when it fires."""

    __slots__ = ()

    def __await__(self) -> Generator[Any, Any, Any]:
        return (yield self)

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        raise _core.ArgumentError(f"awaited {_excerpt(repr(self))}, which cannot be waited on")


class Timer(Trigger):
    """The start of time now + `duration`, above 0: "10 ns", (1.5, "ns"), femtoseconds, or a
    number with `unit` as cocotb writes it (``Timer(10, "ns")``, ``Timer(1.5, unit="ns")``; the
    decimal is exact)."""

    __slots__ = ("duration", "unit", "fs")

    def __init__(self, duration: Any = _MISSING, unit: Optional[str] = None, *extra: Any, **kwargs: Any) -> None:
        # A testbench's most made object: femtoseconds alone taken at once; a call that
        # Timer(duration, unit=None) refuses is an ArgumentError of _timer_arguments.
        if type(duration) is int and unit is None and 0 < duration <= _MAX_FS and not extra and not kwargs:
            self.duration = self.fs = duration
            self.unit = None
            return
        if duration is _MISSING or extra or kwargs:
            _timer_arguments(*(() if duration is _MISSING else (duration, unit)), *extra, **kwargs)
        self.duration = duration
        self.unit = unit
        self.fs = _duration_fs(duration, unit, "Timer")
        if self.fs <= 0:
            raise _core.StimulusError("Timer: the duration must be above 0 (NextDelta() waits for the next delta cycle)")

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        scheduler.sim._add_timer(self.fs, (wait.seq, wait, self))

    def __repr__(self) -> str:
        if self.unit is None:
            return f"Timer({_excerpt(repr(self.duration))})"
        return f"Timer({_excerpt(repr(self.duration))}, {_excerpt(repr(self.unit))})"


def _timer_signature(duration: Any, unit: Optional[str] = None) -> tuple:
    return duration, unit


_timer_signature.__name__ = "Timer"  # the name its ArgumentErrors give
_timer_arguments = checked(_timer_signature)
Timer.__signature__ = inspect.signature(_timer_signature).replace(return_annotation=None)


class Edge(Trigger):
    """After the delta cycle in which the signal `name` changes; its new value is the result."""

    __slots__ = ("name",)
    _kind = EdgeKind.ANY

    @checked
    def __init__(self, name: str) -> None:
        self.name = name

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        sim = scheduler.sim
        s = sim._signal_number(self.name, type(self).__name__)
        real = scheduler.real.get(s)
        if real is None:
            real = scheduler.real[s] = isinstance(sim.get(self.name), float)
        if real and self._kind:  # EdgeKind.ANY is 0
            raise _core.StimulusError(f"{type(self).__name__}: {sim.signals[s]} is a real signal (Edge() waits "
                                      f"for its changes)")
        sim._add_edge(s, self._kind, (wait.seq, wait, self))

    def __repr__(self) -> str:
        return f"{type(self).__name__}({_excerpt(repr(self.name))})"


class RisingEdge(Edge):
    """After a delta cycle in which std_ulogic `name` rises: To_X01 of the old value '0', of the new '1'."""

    __slots__ = ()
    _kind = EdgeKind.RISING


class FallingEdge(Edge):
    """After a delta cycle in which std_ulogic `name` falls: To_X01 of the old value '1', of the new '0'."""

    __slots__ = ()
    _kind = EdgeKind.FALLING


class NextDelta(Trigger):
    """After the next delta cycle at the current time (at once if none is due)."""

    __slots__ = ()

    @checked
    def __init__(self) -> None:
        pass

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        scheduler.deltas.append((wait, self))

    def __repr__(self) -> str:
        return "NextDelta()"


class ReadOnly(Trigger):
    """After the last delta cycle of the current time: the values are settled. It fires once
    per time step: set() is refused until the time moves on, and awaiting ReadOnly() again in
    that phase is an error."""

    __slots__ = ()

    @checked
    def __init__(self) -> None:
        pass

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        if scheduler.read_only is not None:
            raise _core.Error(f"ReadOnly: already in the ReadOnly phase of {_core._format_fs(scheduler.read_only[0])} "
                              f"(it comes once per time step: await a Timer or an edge first)")
        scheduler.settled.append((wait, self))

    def __repr__(self) -> str:
        return "ReadOnly()"


class First(Trigger):
    """Whichever of `awaitables` fires first (the first given, of several at once); that trigger
    is the result. A coroutine given is started as a task, and the task is the result; a task
    that failed (or was cancelled) raises its exception."""

    __slots__ = ("triggers", "_with_value")

    @checked
    def __init__(self, *awaitables: Any) -> None:
        self._with_value = False
        self.triggers = _first_of(awaitables, "First")

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        for t in self.triggers:
            t._prime(scheduler, wait)

    def __repr__(self) -> str:
        return f"First({', '.join(map(_shown, self.triggers))})"


def _first_of(awaitables: tuple, what: str) -> tuple:
    if not awaitables:
        raise _core.StimulusError(f"{what}: needs at least one trigger")
    out = []
    for t in awaitables:
        if isinstance(t, First):
            raise _core.ArgumentError(f"{what}: {_excerpt(repr(t))} is a First (give its triggers instead)")
        out.append(_awaitable(t, what))
    return tuple(out)


class Combine:
    """When every one of `awaitables` (triggers, tasks, coroutines: a coroutine is started as
    a task) has fired; the Combine is the result. A task among them that failed raises its
    exception."""

    __slots__ = ("triggers",)

    @checked
    def __init__(self, *awaitables: Any) -> None:
        self.triggers = tuple(_awaitable(t, "Combine") for t in awaitables)

    def __await__(self) -> Generator[Any, Any, "Combine"]:
        tasks = [t if isinstance(t, Task) else Task(_await(t), name=f"Combine({t!r})") for t in self.triggers]
        for t in tasks:
            if not t._started:
                _Scheduler.running("Combine").start(t)
        for t in tasks:
            yield from t.__await__()
        return self

    def __repr__(self) -> str:
        return f"Combine({', '.join(map(_shown, self.triggers))})"


def _shown(trigger: Any) -> str:
    """A trigger as a repr shows it; a task by its name (tasks may await each other)."""
    return f"<Task {_excerpt(trigger.name)}>" if isinstance(trigger, Task) else repr(trigger)


@checked
async def with_timeout(trigger: Any, timeout: Any = _MISSING, unit: Optional[str] = None, *,
                       timeout_time: Any = _MISSING, timeout_unit: Optional[str] = None) -> Any:
    """Awaits `trigger` (a trigger, a task or a coroutine, started as a task) for `timeout` at
    most: "10 ns", (1.5, "ns"), femtoseconds, or a number with `unit` (``with_timeout(aw, 10,
    "ns")``; cocotb's keywords ``timeout_time=10, timeout_unit="ns"`` too).

    Returns
    -------
    The trigger's result.

    Raises
    ------
    SimTimeoutError
        If `timeout` passed first. A coroutine given is then cancelled; a task given goes on
        (its failure, if it fails later, fails the test).
    """
    if (timeout is _MISSING) == (timeout_time is _MISSING):
        raise _core.ArgumentError("with_timeout: give the timeout once: timeout (with unit) or timeout_time (with "
                                  "timeout_unit)")
    if timeout is _MISSING:
        if unit is not None:
            raise _core.ArgumentError("with_timeout: unit goes with timeout, timeout_unit with timeout_time")
        timeout, unit = timeout_time, timeout_unit
    elif timeout_unit is not None:
        raise _core.ArgumentError("with_timeout: timeout_unit goes with timeout_time, unit with timeout")
    if isinstance(trigger, First):
        raise _core.ArgumentError(f"with_timeout: {_excerpt(repr(trigger))} is a First (give its triggers and the "
                                  f"timer to one First instead)")
    own = not isinstance(trigger, (Trigger, Task))  # a coroutine or a Combine: its task is ours to cancel
    trigger = _awaitable(trigger, "with_timeout")
    fs = _duration_fs(timeout, unit, "with_timeout")
    if fs <= 0:
        raise _core.StimulusError("with_timeout: the timeout must be above 0")
    timer = Timer(fs)
    first = First(trigger, timer)
    first._with_value = True
    fired, value = await first
    if fired is timer:
        what = repr(timeout) if unit is None else f"{timeout!r} {unit}"
        message = f"with_timeout: {trigger!r} did not fire within {_excerpt(what)}"
        if own:
            trigger.cancel()
        raise SimTimeoutError(message)
    return value


class Task:
    """A coroutine run by the scheduler: awaitable (its result, or its exception) and cancellable."""

    _numbers = itertools.count(1)

    @checked
    def __init__(self, coro: Coroutine, name: Optional[str] = None) -> None:
        if not hasattr(coro, "send") or not hasattr(coro, "throw"):
            raise _core.ArgumentError(f"expected a coroutine (call the async function), not {_excerpt(repr(coro))}")
        self._coro = coro
        self.name = str(name or getattr(coro, "__name__", None) or f"task{next(self._numbers)}")
        self._done = False
        self._cancelled = False
        self._result = None
        self._exception: Optional[BaseException] = None
        self._retrieved = False  # its exception raised in an awaiting task or read
        self._joiners: list = []  # waits of tasks awaiting this one
        self._waiting: Optional[_Wait] = None  # the wait this task is in, if any
        self._running = False
        self._started = False

    def __await__(self) -> Generator[Any, Any, Any]:
        if not self._done:
            yield self
        return self.result()

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        if not self._started:
            scheduler.start(self)
        cycle = _await_cycle(wait.task, self)
        if cycle:
            raise _core.Error("deadlock: " + ", which awaits ".join(f"task {_excerpt(t.name)}" for t in cycle))
        if self._done:
            scheduler._fire(wait, self, None)
        else:
            self._joiners.append(wait)

    def __repr__(self) -> str:
        try:
            if self._done:
                state = "cancelled" if self._cancelled else "failed" if self._exception is not None else "done"
            elif self._waiting is not None:
                trigger = self._waiting.trigger
                # A task awaited is named, not shown: two tasks may await each other.
                state = f"awaiting task {_excerpt(trigger.name)}" if isinstance(trigger, Task) else \
                    f"awaiting {_excerpt(repr(trigger))}"
            else:
                state = "ready"
            return f"<Task {_excerpt(self.name)} {state}>"
        except Exception:  # noqa: BLE001 - a repr never raises
            return f"<Task at {id(self):#x}>"

    @checked
    def done(self) -> bool:
        return self._done

    @checked
    def cancelled(self) -> bool:
        return self._cancelled

    @checked
    def result(self) -> Any:
        """The coroutine's return value; its exception raised; CancelledError if cancelled."""
        if not self._done:
            raise _core.Error(f"{self!r}: not done yet")
        if self._cancelled:
            raise CancelledError(f"task {_excerpt(self.name)} was cancelled")
        if self._exception is not None:
            self._retrieved = True
            raise self._exception
        return self._result

    @checked
    def exception(self) -> Optional[BaseException]:
        """The coroutine's exception (CancelledError if cancelled), None if it returned."""
        if not self._done:
            raise _core.Error(f"{self!r}: not done yet")
        self._retrieved = True
        return CancelledError(f"task {_excerpt(self.name)} was cancelled") if self._cancelled else self._exception

    @checked
    def cancel(self) -> bool:
        """Stops the task where it waits (its ``finally`` blocks run); those awaiting it get
        CancelledError. False if it had already ended."""
        if self._done:
            return False
        if self._running:
            raise _core.Error(f"task {_excerpt(self.name)} cannot cancel itself (return from it instead)")
        if self._waiting is not None:
            self._waiting.live = False
            self._waiting = None
        self._cancelled = True
        try:
            self._coro.close()
        finally:
            self._finish()
        return True

    def _finish(self) -> None:
        self._done = True
        scheduler = _Scheduler.current
        for wait in self._joiners:
            if wait.live and scheduler is not None:
                scheduler._fire(wait, self, None)
        self._joiners = []


def _await_cycle(waiter: "Task", awaited: "Task") -> list:
    """The tasks from `waiter` round to itself if `waiter` awaiting `awaited` closes a ring of
    tasks that can only end after each other (awaiting a task, or a First of tasks only), else
    [] (a First with a timer or an edge among its triggers can still end)."""
    def stuck(task: "Task", path: frozenset) -> Optional[list]:
        if task is waiter:
            return [waiter]
        if id(task) in path or task._waiting is None or len(path) > 200:
            return None
        trigger = task._waiting.trigger
        alternatives = trigger.triggers if type(trigger) is First else (trigger,)
        chains = []
        for t in alternatives:
            chain = stuck(t, path | {id(task)}) if isinstance(t, Task) else None
            if chain is None:
                return None
            chains.append(chain)
        return [task] + chains[0]

    ring = stuck(awaited, frozenset())
    return [waiter] + ring if ring else []


class _Wait:
    """One task's wait on one trigger (a First: on each of its triggers)."""

    __slots__ = ("seq", "task", "trigger", "live")

    def __init__(self, seq: int, task: Task, trigger: Any) -> None:
        self.seq = seq
        self.task = task
        self.trigger = trigger
        self.live = True


# ---- Synchronisation in simulated time. ----

class _Waiters(Trigger):
    """The wait of a task on an Event, a Lock or a Queue: resumed by ``_wake``, in the order the
    tasks began to wait."""

    __slots__ = ("owner", "what", "woken")

    def __init__(self, owner: Any, what: str) -> None:
        self.owner = owner
        self.what = what
        self.woken = False  # resumed by _wake (a task cancelled after that passes on what it was handed)

    def _prime(self, scheduler: "_Scheduler", wait: "_Wait") -> None:
        if self.owner._ready(self.what):
            scheduler._fire(wait, self, None)
        else:
            self.owner._waits.append((scheduler, wait, self))

    def __repr__(self) -> str:
        return f"{self.owner!r}.{self.what}()"


def _wake(owner: Any, count: Optional[int] = None) -> int:
    """Resumes the first `count` live waits on `owner` (all with None); how many it resumed."""
    woken = 0
    waits = owner._waits
    while waits and (count is None or woken < count):
        scheduler, wait, trigger = waits.popleft()
        if wait.live:
            trigger.woken = True
            scheduler._fire(wait, trigger, None)
            woken += 1
    return woken


class Event:
    """A flag in simulated time: ``await event.wait()`` resumes once it is set.

    ``set()`` resumes every task waiting, in the order in which they began to wait, after the
    task that set it waits again, at the same time and delta cycle. Waiting on an event already
    set resumes at once (after the tasks already due)."""

    def __init__(self, name: Optional[str] = None) -> None:
        self.name = name
        self._set = False
        self._waits: deque = deque()

    def set(self) -> None:
        self._set = True
        _wake(self)

    def clear(self) -> None:
        self._set = False

    def is_set(self) -> bool:
        return self._set

    def wait(self) -> Trigger:
        """A trigger that fires when the event is set (at once if it is)."""
        return _Waiters(self, "wait")

    def _ready(self, what: str) -> bool:
        return self._set

    def __repr__(self) -> str:
        return f"Event({self.name!r})" if self.name else f"<Event {'set' if self._set else 'clear'}>"


class Lock:
    """A lock in simulated time, for ``async with lock:``. It passes to the tasks waiting in the
    order in which they began to wait; ``release()`` hands it to the first at once."""

    def __init__(self, name: Optional[str] = None) -> None:
        self.name = name
        self._locked = False
        self._waits: deque = deque()

    def locked(self) -> bool:
        return self._locked

    async def acquire(self) -> bool:
        if self._locked or any(w.live for _, w, _ in self._waits):
            waiting = _Waiters(self, "acquire")
            try:
                await waiting  # resumed holding the lock (release hands it over)
            except BaseException:
                if waiting.woken:  # handed the lock, then cancelled before taking it: passed on
                    self.release()
                raise
        self._locked = True
        return True

    def release(self) -> None:
        if not self._locked:
            raise _core.Error(f"{self!r}: release of a lock not held")
        # Handed to the first task waiting: it stays locked for that task.
        if not _wake(self, 1):
            self._locked = False

    def _ready(self, what: str) -> bool:
        return False

    async def __aenter__(self) -> "Lock":
        await self.acquire()
        return self

    async def __aexit__(self, *exc: Any) -> None:
        self.release()

    def __repr__(self) -> str:
        return f"Lock({self.name!r})" if self.name else f"<Lock {'locked' if self._locked else 'unlocked'}>"


class Queue:
    """A first-in first-out queue in simulated time; `maxsize` 0 is unbounded. ``await get()``
    waits while it is empty, ``await put(item)`` while it is full; the tasks waiting resume in
    the order in which they began to wait."""

    def __init__(self, maxsize: int = 0) -> None:
        if not isinstance(maxsize, int) or isinstance(maxsize, bool) or maxsize < 0:
            raise _core.ArgumentError(f"Queue: maxsize is a whole number from 0, not {_excerpt(repr(maxsize))}")
        self.maxsize = maxsize
        self._items: deque = deque()
        self._getters = _QueueSide()
        self._putters = _QueueSide()

    def qsize(self) -> int:
        return len(self._items)

    def empty(self) -> bool:
        return not self._items

    def full(self) -> bool:
        return 0 < self.maxsize <= len(self._items)

    def put_nowait(self, item: Any) -> None:
        if self.full():
            raise QueueFull(f"put_nowait: the queue is full ({self.maxsize} items)")
        self._items.append(item)
        _wake(self._getters, 1)

    def get_nowait(self) -> Any:
        if not self._items:
            raise QueueEmpty("get_nowait: the queue is empty")
        item = self._items.popleft()
        _wake(self._putters, 1)
        return item

    async def put(self, item: Any) -> None:
        while self.full():
            await self._wait(self._putters, "put", lambda: not self.full())
        self.put_nowait(item)

    async def get(self) -> Any:
        while not self._items:
            await self._wait(self._getters, "get", lambda: bool(self._items))
        return self.get_nowait()

    async def _wait(self, side: "_QueueSide", what: str, ready: Any) -> None:
        waiting = _Waiters(side, what)
        try:
            await waiting
        except BaseException:
            if waiting.woken and ready():  # woken, then cancelled: the next waiter gets the turn
                _wake(side, 1)
            raise

    def __repr__(self) -> str:
        return f"<Queue {len(self._items)} items, maxsize {self.maxsize}>"


class _QueueSide:
    """The tasks waiting on one side of a Queue."""

    def __init__(self) -> None:
        self._waits: deque = deque()

    def _ready(self, what: str) -> bool:
        return False

    def __repr__(self) -> str:
        return "Queue"


class _Scheduler:
    current: Optional["_Scheduler"] = None  # the scheduler running, if any (one Simulation per process)

    def __init__(self, sim: Any) -> None:
        self.sim = sim
        self.ready: deque = deque()  # (task, value to send, exception to throw)
        self.seq = itertools.count()
        # The waits on timers and edges are the compiled Simulation's (_add_timer, _add_edge),
        # which runs to the next that fires (_advance); an entry is (seq, wait, trigger).
        self.real: dict = {}      # signal number -> whether it is a real
        self.deltas: list = []    # [(wait, trigger)]: NextDelta
        self.settled: list = []   # [(wait, trigger)]: ReadOnly
        self.fired: list = []     # (seq, wait, trigger, value) at this point
        self.failures: list = []  # tasks that ended with an exception, not yet retrieved
        self.tasks: list = []
        self.tasks_kept = 64
        self.read_only: Optional[tuple] = None  # sim.now in the ReadOnly phase
        self.idle = 0  # advances in a row that ran no cycle and moved no time

    @classmethod
    def running(cls, what: str) -> "_Scheduler":
        if cls.current is None:
            raise _core.Error(f"{what}: needs a running testbench (Simulation.run_test)")
        return cls.current

    # -- Tasks. --

    def start(self, task: Task) -> None:
        task._started = True
        # The tasks to cancel at the end: those ended are let go of now and then.
        if len(self.tasks) >= self.tasks_kept:
            self.tasks = [t for t in self.tasks if not t._done]
            self.tasks_kept = 2 * len(self.tasks) + 64
        self.tasks.append(task)
        self.ready.append((task, None, None))

    def _ended(self, task: Task, e: BaseException) -> None:
        """`task`'s coroutine returned (StopIteration) or raised `e`."""
        if isinstance(e, StopIteration):
            task._result = e.value
            task._finish()
            return
        # A task's failure goes to whoever awaits it, or fails the test.
        task._exception = e
        self.failures.append(task)
        task._finish()
        if isinstance(e, (KeyboardInterrupt, SystemExit)):
            raise e

    def _bad_wait(self, wait: _Wait, e: Exception) -> None:
        """A trigger that cannot be waited on: its error raised in the task where it awaited."""
        if not hasattr(wait.trigger, "_prime"):
            e = _core.ArgumentError(f"awaited {_excerpt(repr(wait.trigger))}, which is not a simhost trigger or task")
        wait.live = False
        wait.task._waiting = None
        self.ready.append((wait.task, None, e))

    def _fire(self, wait: _Wait, trigger: Any, value: Any) -> None:
        self.fired.append((wait.seq, wait, trigger, value))

    def _resume_fired(self) -> None:
        fired = self.fired
        if len(fired) == 1:
            # One trigger fired, most often a timer or an edge awaited alone: its value sent.
            _, wait, trigger, value = fired[0]
            if wait.trigger is trigger and wait.live and not isinstance(trigger, Task):
                fired.clear()
                wait.live = False
                task = wait.task
                task._waiting = None
                self.ready.append((task, value, None))
                return
        elif len(fired) > 1:
            fired.sort(key=_by_seq)
        for _, wait, trigger, value in fired:
            if not wait.live:
                continue
            wait.live = False
            task = wait.task
            task._waiting = None
            exc = None
            if isinstance(trigger, Task):
                if trigger._cancelled or trigger._exception is not None:
                    exc = trigger.exception()
                else:
                    value = trigger._result
            whole = wait.trigger
            if exc is None and type(whole) is First:
                value = (trigger, value) if whole._with_value else trigger
            self.ready.append((task, value, exc))
        fired.clear()

    def _failed(self) -> Optional[BaseException]:
        """The exception that fails the test, if some task's failure went unretrieved."""
        failed = [t for t in self.failures if not t._retrieved]
        self.failures = []
        if not failed:
            return None
        first = failed[0]._exception
        for t in failed[1:]:
            first.add_note(f"(task {_excerpt(t.name)} also failed: {type(t._exception).__name__}: "
                           f"{_excerpt(str(t._exception))})")
        for t in failed:
            t._retrieved = True
        return first

    # -- The loop. --

    def run(self, main: Task) -> Any:
        previous, _Scheduler.current = _Scheduler.current, self
        sim = self.sim
        advance, add_timer = sim._advance, sim._add_timer
        ready, seq = self.ready, self.seq
        sim._testbench(True)
        try:
            while True:
                while ready:
                    # One step of a task: its coroutine runs to its next await, whose trigger
                    # registers its wait (a Timer's inline, the most awaited).
                    task, value, exc = ready.popleft()
                    if task._done:
                        continue
                    task._running = True
                    try:
                        trigger = task._coro.send(value) if exc is None else task._coro.throw(exc)
                    except BaseException as e:  # noqa: B902 - its end: returned, or failed
                        task._running = False
                        self._ended(task, e)
                        if self.fired:
                            self._resume_fired()
                        continue
                    task._running = False
                    wait = _Wait(next(seq), task, trigger)
                    task._waiting = wait
                    try:
                        if type(trigger) is Timer:
                            add_timer(trigger.fs, (wait.seq, wait, trigger))
                        else:
                            trigger._prime(self, wait)
                    except Exception as e:  # noqa: BLE001 - raised in the task
                        self._bad_wait(wait, e)
                    if self.fired:
                        self._resume_fired()
                if self.failures and (failed := self._failed()) is not None:
                    raise failed
                if main._done:
                    main._retrieved = True
                    return main.result()
                if self.deltas or self.settled:
                    self._advance(main)
                else:
                    # Only timers and edges waited for: the compiled Simulation runs to the
                    # first that fires.
                    reason, fired = advance(_NEXT_TIMER)
                    if len(fired) == 1 and not self.fired and self.read_only is None:
                        # One timer or edge awaited alone, the common step: its task resumed
                        # here (as _resume_fired does).
                        wait = fired[0][1]
                        if wait.trigger is fired[0][2] and type(wait.trigger) is not Task:
                            wait.live = False
                            task = wait.task
                            task._waiting = None
                            ready.append((task, fired[0][3], None))
                            continue
                    if fired:
                        self.fired += fired
                    elif reason == _NOTHING_LEFT:
                        self._nothing_left(main)
                if self.read_only is not None and sim.now != self.read_only:
                    self.read_only = None
                    sim._read_only(False)
                self._resume_fired()
        finally:
            _Scheduler.current = previous
            try:
                sim._clear_waits()
                sim._read_only(False)
                sim._testbench(False)
            except _core.Error:
                pass  # a Simulation that stopped on a fault: its own error is on its way
            for task in self.tasks:
                if not task._done and not task._running:
                    try:
                        task.cancel()
                    except Exception:  # noqa: BLE001 - a finally block that fails as the test ends
                        pass

    def _advance(self, main: Task) -> None:
        sim = self.sim
        # Waits that ended otherwise (a First's other trigger fired, a task was cancelled)
        # are dropped as they are met.
        if self.deltas and not any(w.live for w, _ in self.deltas):
            self.deltas = []
        if self.settled and not any(w.live for w, _ in self.settled):
            self.settled = []
        mode = _NEXT_DELTA if self.deltas else _SETTLED if self.settled else _NEXT_TIMER
        before = sim.now
        reason, fired = sim._advance(mode)
        if fired:
            self.fired += fired
        if reason == _REACHED:
            if mode == _NEXT_DELTA:
                self.fired += [(wait.seq, wait, t, None) for wait, t in self.deltas]
                self.deltas = []
            elif mode == _SETTLED:
                self.fired += [(wait.seq, wait, t, None) for wait, t in self.settled]
                self.settled = []
                self.read_only = sim.now
                sim._read_only(True)
        elif reason == _NOTHING_LEFT and not self.fired:
            self._nothing_left(main)
        # A task that keeps the time from moving (NextDelta with no delta cycle due, in a loop)
        # is stopped after as many rounds as the delta limit allows delta cycles.
        if mode == _NEXT_DELTA and sim.now == before:
            self.idle += 1
            if self.idle > sim.stop_delta:
                tasks = sorted({w.task.name for _, w, _, _ in self.fired if w.live}) or [main.name]
                raise _core.Error(f"run_test: a livelock at {_core._format_fs(before[0])}: task "
                                  f"{', '.join(_excerpt(n) for n in tasks)} awaited NextDelta() {self.idle} times "
                                  f"with no delta cycle due (the delta limit is {sim.stop_delta}); await a Timer "
                                  f"or an edge to let the time move")
        else:
            self.idle = 0

    def _nothing_left(self, main: Task) -> None:
        raise _core.Error(f"run_test: the simulation has nothing left to do at {_core._format_fs(self.sim.now[0])} "
                          f"while the test awaits {_awaited(main)}")


def _by_seq(fired: tuple) -> tuple:
    """The order of resumption: by wait, and within a First by the order its triggers were given."""
    whole = fired[1].trigger
    return fired[0], whole.triggers.index(fired[2]) if type(whole) is First else 0


def _awaited(task: Task) -> str:
    """What `task` waits for, through the tasks it awaits."""
    chain = 0
    while task._waiting is not None and isinstance(task._waiting.trigger, Task) and chain < 1000:
        task = task._waiting.trigger
        chain += 1
    what = repr(task._waiting.trigger) if task._waiting is not None else repr(task)
    return what + (f" (in task {_excerpt(task.name)})" if chain else "")
