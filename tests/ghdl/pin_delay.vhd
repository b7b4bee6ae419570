-- The pin-delay model as plain VHDL: the reference that simhost's waveforms are checked
-- against. Same ports, signal names and default initial values as the compiled model.
library ieee;
use ieee.std_logic_1164.all;

entity pin_delay is
  port (
    input_0 : in std_ulogic;
    input_1 : in std_ulogic;
    input_2 : in std_ulogic;
    input_3 : in std_ulogic;
    input_4 : in std_ulogic;
    input_5 : in std_ulogic;
    input_6 : in std_ulogic;
    input_7 : in std_ulogic;
    input_8 : in std_ulogic;
    input_9 : in std_ulogic;
    input_10 : in std_ulogic;
    input_11 : in std_ulogic;
    input_12 : in std_ulogic;
    input_13 : in std_ulogic;
    output : out std_ulogic);
end entity pin_delay;

architecture behaviour of pin_delay is
  -- When each input last changed, rose and fell (seconds; real'left until the first one).
  signal event_time_0, fall_time_0, rise_time_0 : real;
  signal event_time_1, fall_time_1, rise_time_1 : real;
  signal event_time_2, fall_time_2, rise_time_2 : real;
  signal event_time_3, fall_time_3, rise_time_3 : real;
  signal event_time_4, fall_time_4, rise_time_4 : real;
  signal event_time_5, fall_time_5, rise_time_5 : real;
  signal event_time_6, fall_time_6, rise_time_6 : real;
  signal event_time_7, fall_time_7, rise_time_7 : real;
  signal event_time_8, fall_time_8, rise_time_8 : real;
  signal event_time_9, fall_time_9, rise_time_9 : real;
  signal event_time_10, fall_time_10, rise_time_10 : real;
  signal event_time_11, fall_time_11, rise_time_11 : real;
  signal event_time_12, fall_time_12, rise_time_12 : real;
  signal event_time_13, fall_time_13, rise_time_13 : real;

  -- The current time in seconds, as the host computes it: the count of femtoseconds
  -- converted to a double, times 1e-15. Integers are 32-bit here, so the count is split
  -- into microseconds and the femtoseconds below them; both parts and their sum are exact
  -- below 2**53 fs.
  impure function now_seconds return real is
    constant whole_us : integer := now / 1 us;
    constant below_us : integer := (now - whole_us * 1 us) / 1 fs;
  begin
    return (real(whole_us) * 1.0e9 + real(below_us)) * 1.0e-15;
  end function now_seconds;

  -- Subprogram 0, the change test: b equals a, or lies less than c before a.
  function change_test (a, b, c : real) return boolean is
  begin
    return a = b or c > a - b;
  end function change_test;
begin
  -- Process 1: the edge-time recorder.
  edge_times : process (input_0, input_1, input_2, input_3, input_4, input_5, input_6,
                        input_7, input_8, input_9, input_10, input_11, input_12, input_13) is
  begin
    if input_0'event then
      event_time_0 <= now_seconds;
    end if;
    if rising_edge(input_0) then
      rise_time_0 <= now_seconds;
    end if;
    if falling_edge(input_0) then
      fall_time_0 <= now_seconds;
    end if;
    if input_1'event then
      event_time_1 <= now_seconds;
    end if;
    if rising_edge(input_1) then
      rise_time_1 <= now_seconds;
    end if;
    if falling_edge(input_1) then
      fall_time_1 <= now_seconds;
    end if;
    if input_2'event then
      event_time_2 <= now_seconds;
    end if;
    if rising_edge(input_2) then
      rise_time_2 <= now_seconds;
    end if;
    if falling_edge(input_2) then
      fall_time_2 <= now_seconds;
    end if;
    if input_3'event then
      event_time_3 <= now_seconds;
    end if;
    if rising_edge(input_3) then
      rise_time_3 <= now_seconds;
    end if;
    if falling_edge(input_3) then
      fall_time_3 <= now_seconds;
    end if;
    if input_4'event then
      event_time_4 <= now_seconds;
    end if;
    if rising_edge(input_4) then
      rise_time_4 <= now_seconds;
    end if;
    if falling_edge(input_4) then
      fall_time_4 <= now_seconds;
    end if;
    if input_5'event then
      event_time_5 <= now_seconds;
    end if;
    if rising_edge(input_5) then
      rise_time_5 <= now_seconds;
    end if;
    if falling_edge(input_5) then
      fall_time_5 <= now_seconds;
    end if;
    if input_6'event then
      event_time_6 <= now_seconds;
    end if;
    if rising_edge(input_6) then
      rise_time_6 <= now_seconds;
    end if;
    if falling_edge(input_6) then
      fall_time_6 <= now_seconds;
    end if;
    if input_7'event then
      event_time_7 <= now_seconds;
    end if;
    if rising_edge(input_7) then
      rise_time_7 <= now_seconds;
    end if;
    if falling_edge(input_7) then
      fall_time_7 <= now_seconds;
    end if;
    if input_8'event then
      event_time_8 <= now_seconds;
    end if;
    if rising_edge(input_8) then
      rise_time_8 <= now_seconds;
    end if;
    if falling_edge(input_8) then
      fall_time_8 <= now_seconds;
    end if;
    if input_9'event then
      event_time_9 <= now_seconds;
    end if;
    if rising_edge(input_9) then
      rise_time_9 <= now_seconds;
    end if;
    if falling_edge(input_9) then
      fall_time_9 <= now_seconds;
    end if;
    if input_10'event then
      event_time_10 <= now_seconds;
    end if;
    if rising_edge(input_10) then
      rise_time_10 <= now_seconds;
    end if;
    if falling_edge(input_10) then
      fall_time_10 <= now_seconds;
    end if;
    if input_11'event then
      event_time_11 <= now_seconds;
    end if;
    if rising_edge(input_11) then
      rise_time_11 <= now_seconds;
    end if;
    if falling_edge(input_11) then
      fall_time_11 <= now_seconds;
    end if;
    if input_12'event then
      event_time_12 <= now_seconds;
    end if;
    if rising_edge(input_12) then
      rise_time_12 <= now_seconds;
    end if;
    if falling_edge(input_12) then
      fall_time_12 <= now_seconds;
    end if;
    if input_13'event then
      event_time_13 <= now_seconds;
    end if;
    if rising_edge(input_13) then
      rise_time_13 <= now_seconds;
    end if;
    if falling_edge(input_13) then
      fall_time_13 <= now_seconds;
    end if;
  end process edge_times;

  -- Process 2: input_0 to output after 23 ns if input_1 fell now and input_0 falls,
  -- otherwise after 25 ns if input_2 rose now; inertial delay (reject limit = delay).
  output_delay : process (input_0) is
    variable input_1_4_flag : boolean;
  begin
    input_1_4_flag := input_1 /= '0' and input_4 /= '1';
    if change_test(now_seconds, fall_time_1, 0.0) and falling_edge(input_0) then
      output <= input_0 after 23 ns;
    elsif change_test(now_seconds, rise_time_2, 0.0) then
      output <= input_0 after 25 ns;
    end if;
  end process output_delay;
end architecture behaviour;
