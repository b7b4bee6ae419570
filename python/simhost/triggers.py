"""Coroutine testbenches: triggers to await, tasks, and the scheduler that runs them.

A testbench is an ``async def`` function run by ``Simulation.run_test``; it and the tasks it
starts with ``Simulation.start_soon`` await triggers:

- ``Timer(t)``: the start of time now + t (its cycles not yet run, so an event set then falls
  in its delta cycle 0, as a stimulus line at that time does);
- ``Edge(name)``, ``RisingEdge(name)``, ``FallingEdge(name)``: after the delta cycle in which
  the signal changes (rises, falls as IEEE 1164's rising_edge and falling_edge: To_X01 of the
  old value '0' and of the new '1', or the reverse; L to H rises, U to 1 does not); the new
  value is the result;
- ``NextDelta()``: after the next delta cycle at the current time (at once if none is due);
- ``ReadOnly()``: after the last delta cycle of the current time, values settled;
- ``First(*triggers)``: whichever fires first (the first given, of several at once); the
  trigger is the result;
- a ``Task``: its end; its result is the result (its exception is raised).

Order: the simulation stops at each point some trigger waits for. The tasks whose triggers
fired there resume one at a time, in the order in which they began to wait; a task started
with ``start_soon`` first runs after the tasks already due. The simulation goes on only when
every task is waiting again, so an event a task sets is applied in the next delta cycle, as
``set()`` always is.
"""
import itertools
from collections import deque

from . import _core
from ._args import checked

_excerpt = _core._excerpt
_MAX_FS = 2**63 - 1  # a duration in femtoseconds within 64 bits, as the compiled Simulation takes it

__all__ = ["CancelledError", "Edge", "FallingEdge", "First", "NextDelta", "ReadOnly", "RisingEdge",
           "SimTimeoutError", "Task", "Timer", "Trigger", "with_timeout"]

class CancelledError(_core.Error):
    """Raised where a cancelled task is awaited."""


class SimTimeoutError(_core.Error, TimeoutError):
    """with_timeout: the time ran out before the trigger fired."""


class Trigger:
    """Something a testbench coroutine awaits; the scheduler resumes it when it fires."""

    __slots__ = ()

    def __await__(self):
        return (yield self)


class Timer(Trigger):
    """The start of time now + `duration` ("10 ns", (1.5, "ns") or femtoseconds, above 0)."""

    __slots__ = ("duration", "fs")

    def __init__(self, duration):
        self.duration = duration
        self.fs = duration if type(duration) is int and duration <= _MAX_FS else _core._time_fs(duration, "Timer")
        if self.fs <= 0:
            raise _core.StimulusError("Timer: the duration must be above 0 (NextDelta() waits for the next delta cycle)")

    def __repr__(self):
        return f"Timer({_excerpt(repr(self.duration))})"


class Edge(Trigger):
    """After the delta cycle in which the signal `name` changes; its new value is the result."""

    __slots__ = ("name",)
    _kind = 0  # the compiled scheduler's kind of edge: 0 any change, 1 rising, 2 falling

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return f"{type(self).__name__}({_excerpt(repr(self.name))})"


class RisingEdge(Edge):
    """After a delta cycle in which std_ulogic `name` rises: To_X01 of the old value '0', of the new '1'."""

    __slots__ = ()
    _kind = 1


class FallingEdge(Edge):
    """After a delta cycle in which std_ulogic `name` falls: To_X01 of the old value '1', of the new '0'."""

    __slots__ = ()
    _kind = 2


class NextDelta(Trigger):
    """After the next delta cycle at the current time (at once if none is due)."""

    __slots__ = ()

    def __repr__(self):
        return "NextDelta()"


class ReadOnly(Trigger):
    """After the last delta cycle of the current time: the values are settled."""

    __slots__ = ()

    def __repr__(self):
        return "ReadOnly()"


class First(Trigger):
    """Whichever of `triggers` fires first (the first given, of several at once); that trigger
    is the result."""

    __slots__ = ("triggers", "_with_value")

    def __init__(self, *triggers):
        if not triggers:
            raise _core.StimulusError("First: needs at least one trigger")
        for t in triggers:
            if not isinstance(t, (Trigger, Task)) or isinstance(t, First):
                raise _core.ArgumentError(f"First: {_excerpt(repr(t))} is not a trigger or a task (nor may it be a First)")
        self.triggers = triggers
        self._with_value = False

    def __repr__(self):
        return f"First({', '.join(map(repr, self.triggers))})"


@checked
async def with_timeout(trigger, timeout):
    """Awaits `trigger` (or a task) for `timeout` at most.

    Returns
    -------
    The trigger's result.

    Raises
    ------
    SimTimeoutError
        If `timeout` passed first.
    """
    timer = Timer(timeout)
    first = First(trigger, timer)
    first._with_value = True
    fired, value = await first
    if fired is timer:
        raise SimTimeoutError(f"with_timeout: {trigger!r} did not fire within {_excerpt(repr(timeout))}")
    return value


class Task:
    """A coroutine run by the scheduler: awaitable (its result, or its exception) and cancellable."""

    _numbers = itertools.count(1)

    def __init__(self, coro, name=None):
        if not hasattr(coro, "send") or not hasattr(coro, "throw"):
            raise _core.ArgumentError(f"expected a coroutine (call the async function), not {_excerpt(repr(coro))}")
        self._coro = coro
        self.name = name or getattr(coro, "__qualname__", None) or f"task{next(self._numbers)}"
        self._done = False
        self._cancelled = False
        self._result = None
        self._exception = None
        self._joiners = []       # waits of tasks awaiting this one
        self._waiting = None     # the _Wait this task is in, if any
        self._running = False

    def __await__(self):
        if not self._done:
            yield self
        return self.result()

    def __repr__(self):
        state = ("cancelled" if self._cancelled else "done") if self._done else \
            f"awaiting {self._waiting.trigger!r}" if self._waiting else "ready"
        return f"<Task {_excerpt(self.name)} {state}>"

    def done(self):
        return self._done

    def cancelled(self):
        return self._cancelled

    def result(self):
        """The coroutine's return value; its exception raised; CancelledError if cancelled."""
        if not self._done:
            raise _core.Error(f"{self!r}: not done yet")
        if self._cancelled:
            raise CancelledError(f"task {_excerpt(self.name)} was cancelled")
        if self._exception is not None:
            raise self._exception
        return self._result

    def exception(self):
        if not self._done:
            raise _core.Error(f"{self!r}: not done yet")
        return CancelledError(f"task {_excerpt(self.name)} was cancelled") if self._cancelled else self._exception

    def cancel(self):
        """Stops the task where it waits (its ``finally`` blocks run); those awaiting it get
        CancelledError. False if it had already ended."""
        if self._done:
            return False
        if self._running:
            raise _core.Error(f"task {_excerpt(self.name)} cannot cancel itself (return from it instead)")
        if self._waiting is not None:
            self._waiting.live = False
            self._waiting = None
        self._coro.close()
        self._cancelled = True
        self._finish()
        return True

    def _finish(self):
        self._done = True
        scheduler = _Scheduler.current
        for wait in self._joiners:
            if wait.live and scheduler is not None:
                scheduler._fire(wait, self, None)
        self._joiners = []


class _Wait:
    """One task's wait on one trigger (a First: on each of its triggers)."""

    __slots__ = ("seq", "task", "trigger", "live")

    def __init__(self, seq, task, trigger):
        self.seq = seq
        self.task = task
        self.trigger = trigger
        self.live = True


class _Scheduler:
    current = None  # the scheduler running, if any (one Simulation per process)

    def __init__(self, sim):
        self.sim = sim
        self.ready = deque()     # (task, value to send, exception to throw)
        self.seq = itertools.count()
        # The waits on timers and edges are the compiled Simulation's (_add_timer, _add_edge),
        # which runs to the next that fires (_advance); an entry is (seq, wait, trigger).
        self.real = {}           # signal number -> whether it is a real
        self.deltas = []         # [(wait, trigger)]: NextDelta
        self.settled = []        # [(wait, trigger)]: ReadOnly
        self.fired = []          # (seq, wait, trigger) at this point
        self.failed = None       # a task's exception nobody awaited
        self.tasks = []
        self.tasks_kept = 64

    # -- Tasks. --

    def start(self, task):
        # The tasks to cancel at the end: those ended are let go of now and then.
        if len(self.tasks) >= self.tasks_kept:
            self.tasks = [t for t in self.tasks if not t._done]
            self.tasks_kept = 2 * len(self.tasks) + 64
        self.tasks.append(task)
        self.ready.append((task, None, None))

    def _step(self, task, value, exc):
        if task._done:
            return
        task._running = True
        try:
            trigger = task._coro.send(value) if exc is None else task._coro.throw(exc)
        except StopIteration as stop:
            task._result = stop.value
            task._finish()
            return
        except BaseException as e:  # noqa: B902 - a task's failure goes to whoever awaits it
            task._exception = e
            if not task._joiners and self.failed is None:
                self.failed = e
            task._finish()
            if isinstance(e, (KeyboardInterrupt, SystemExit)):
                raise
            return
        finally:
            task._running = False
        seq = next(self.seq)
        wait = _Wait(seq, task, trigger)
        task._waiting = wait
        try:
            if type(trigger) is Timer:
                self.sim._add_timer(trigger.fs, (seq, wait, trigger))
            else:
                for t in trigger.triggers if isinstance(trigger, First) else (trigger,):
                    self._add(wait, t)
        except Exception as e:  # a bad trigger: raised in the task where it awaited
            wait.live = False
            task._waiting = None
            self.ready.append((task, None, e))

    def _add(self, wait, t):
        sim = self.sim
        if isinstance(t, Edge):
            s = sim._signal_number(t.name, type(t).__name__)
            real = self.real.get(s)
            if real is None:
                real = self.real[s] = isinstance(sim.get(t.name), float)
            if real and t._kind:
                raise _core.StimulusError(f"{type(t).__name__}: {sim.signals[s]} is a real signal (Edge() waits "
                                          f"for its changes)")
            sim._add_edge(s, t._kind, (wait.seq, wait, t))
        elif isinstance(t, Timer):
            sim._add_timer(t.fs, (wait.seq, wait, t))
        elif isinstance(t, NextDelta):
            self.deltas.append((wait, t))
        elif isinstance(t, ReadOnly):
            self.settled.append((wait, t))
        elif isinstance(t, Task):
            if t._done:
                self._fire(wait, t, None)
            else:
                t._joiners.append(wait)
        else:
            raise _core.ArgumentError(f"awaited {_excerpt(repr(t))}, which is not a simhost trigger or task")

    def _fire(self, wait, trigger, value):
        self.fired.append((wait.seq, wait, trigger, value))

    def _resume_fired(self):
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
            self.fired.sort(key=_by_seq)
        for _, wait, trigger, value in self.fired:
            if not wait.live:
                continue
            wait.live = False
            task = wait.task
            task._waiting = None
            whole = wait.trigger
            if isinstance(trigger, Task):
                if trigger._cancelled or trigger._exception is not None:
                    if whole is trigger:
                        self.ready.append((task, None, trigger.exception()))
                        continue
                value = trigger._result
            if isinstance(whole, First):
                value = (trigger, value) if whole._with_value else trigger
            self.ready.append((task, value, None))
        self.fired.clear()

    # -- The loop. --

    def run(self, main):
        previous, _Scheduler.current = _Scheduler.current, self
        advance = self.sim._advance
        try:
            while True:
                while self.ready:
                    task, value, exc = self.ready.popleft()
                    self._step(task, value, exc)
                    if self.fired:
                        self._resume_fired()
                if self.failed is not None:
                    raise self.failed
                if main._done:
                    return main.result()
                if self.deltas or self.settled:
                    self._advance(main)
                else:
                    # Only timers and edges waited for: the compiled Simulation runs to the
                    # first that fires.
                    reason, fired = advance(0)
                    if fired:
                        self.fired += fired
                    elif reason == 2:
                        self._nothing_left(main)
                self._resume_fired()
        finally:
            _Scheduler.current = previous
            self.sim._clear_waits()
            for task in self.tasks:
                if not task._done and not task._running:
                    task.cancel()

    def _advance(self, main):
        sim = self.sim
        # Waits that ended otherwise (a First's other trigger fired, a task was cancelled)
        # are dropped as they are met.
        if self.deltas and not any(w.live for w, _ in self.deltas):
            self.deltas = []
        if self.settled and not any(w.live for w, _ in self.settled):
            self.settled = []
        mode = 2 if self.deltas else 1 if self.settled else 0
        reason, fired = sim._advance(mode)
        if fired:
            self.fired += fired
        if reason == 1:
            if mode == 2:
                self.fired += [(wait.seq, wait, t, None) for wait, t in self.deltas]
                self.deltas = []
            elif mode == 1:
                self.fired += [(wait.seq, wait, t, None) for wait, t in self.settled]
                self.settled = []
        elif reason == 2 and not self.fired:
            self._nothing_left(main)

    def _nothing_left(self, main):
        raise _core.Error(f"run_test: the simulation has nothing left to do at {_core._format_fs(self.sim.now[0])} "
                          f"while the test awaits {_awaited(main)}")


def _by_seq(fired):
    """The order of resumption: by wait, and within a First by the order its triggers were given."""
    whole = fired[1].trigger
    return fired[0], whole.triggers.index(fired[2]) if type(whole) is First else 0


def _awaited(task):
    """What `task` waits for, through the tasks it awaits."""
    chain = 0
    while task._waiting is not None and isinstance(task._waiting.trigger, Task) and chain < 1000:
        task = task._waiting.trigger
        chain += 1
    what = repr(task._waiting.trigger) if task._waiting is not None else repr(task)
    return what + (f" (in task {_excerpt(task.name)})" if chain else "")
