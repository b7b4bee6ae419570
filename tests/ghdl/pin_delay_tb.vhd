-- Drives the VHDL pin-delay model from a stimulus file, the same file simhost reads:
--   <time> <unit> [+<delta>] <signal> <value>      # comment
-- Each event lands in exactly its time and delta cycle. Run with
--   ghdl -r pin_delay_tb -gstimulus=FILE --vcd=OUT.vcd
-- The file is assumed valid (simhost's reader is the one that diagnoses faults); anything this
-- bench cannot read stops the run with a failure naming the line.
library ieee;
use ieee.std_logic_1164.all;
use std.textio.all;

entity pin_delay_tb is
  generic (stimulus : string := "stimulus.txt");
end entity pin_delay_tb;

architecture bench of pin_delay_tb is
  signal input_0, input_1, input_2, input_3, input_4, input_5, input_6 : std_ulogic;
  signal input_7, input_8, input_9, input_10, input_11, input_12, input_13 : std_ulogic;
  signal output : std_ulogic;
begin
  dut : entity work.pin_delay
    port map (
      input_0 => input_0, input_1 => input_1, input_2 => input_2, input_3 => input_3,
      input_4 => input_4, input_5 => input_5, input_6 => input_6, input_7 => input_7,
      input_8 => input_8, input_9 => input_9, input_10 => input_10, input_11 => input_11,
      input_12 => input_12, input_13 => input_13, output => output);

  drive : process is
    file f : text;
    variable status : file_open_status;
    variable l : line;
    variable lineno : natural := 0;
    variable pos, first, last : natural;

    -- The event of the current line.
    variable t : time;
    variable delta : natural;
    variable k : natural;
    variable v : std_ulogic;
    variable unit : time;

    -- Where this process runs: at `now`, in delta cycle `at_delta` (-1: initialization). A
    -- zero-delay assignment made here matures in delta cycle at_delta + 1; one made with
    -- delay d > 0 matures at now + d, delta 0.
    variable at_delta : integer := -1;
    -- Latest time for which delta-0 events were scheduled ahead (never more than one time).
    variable ahead : time := 0 fs;

    procedure fail (what : string) is
    begin
      report stimulus & ":" & integer'image(lineno) & ": " & what severity failure;
    end procedure fail;

    function is_space (c : character) return boolean is
    begin
      return c = ' ' or c = HT or c = CR or c = VT or c = FF;
    end function is_space;

    -- Next token of l at or after pos: l(first to last); first > last at the end or at '#'.
    procedure next_token is
    begin
      while pos <= l'high and is_space(l(pos)) loop
        pos := pos + 1;
      end loop;
      first := pos;
      if pos <= l'high and l(pos) = '#' then
        pos := l'high + 1;
        first := pos;
      end if;
      while pos <= l'high and not is_space(l(pos)) and l(pos) /= '#' loop
        pos := pos + 1;
      end loop;
      last := pos - 1;
    end procedure next_token;

    function digit (c : character) return integer is
    begin
      if c >= '0' and c <= '9' then
        return character'pos(c) - character'pos('0');
      end if;
      return -1;
    end function digit;

    function lower (c : character) return character is
    begin
      if c >= 'A' and c <= 'Z' then
        return character'val(character'pos(c) + 32);
      end if;
      return c;
    end function lower;

    function lower (s : string) return string is
      variable r : string(1 to s'length) := s;
    begin
      for i in r'range loop
        r(i) := lower(r(i));
      end loop;
      return r;
    end function lower;

    -- Parses the current line; false for a blank or comment line.
    impure function parse_event return boolean is
      variable name_first : natural;
      variable d : integer;
    begin
      pos := l'low;
      next_token;
      if first > last then
        return false;
      end if;
      -- The unit first, so the digits can accumulate in it (time is 64-bit, integer is not).
      name_first := first;
      next_token;
      if first > last then
        fail("missing unit");
      end if;
      if lower(l(first to last)) = "fs" then
        unit := 1 fs;
      elsif lower(l(first to last)) = "ps" then
        unit := 1 ps;
      elsif lower(l(first to last)) = "ns" then
        unit := 1 ns;
      elsif lower(l(first to last)) = "us" then
        unit := 1 us;
      elsif lower(l(first to last)) = "ms" then
        unit := 1 ms;
      elsif lower(l(first to last)) = "sec" then
        unit := 1 sec;
      else
        fail("bad unit");
      end if;
      t := 0 fs;
      for i in name_first to first - 1 loop
        exit when is_space(l(i));
        d := digit(l(i));
        if d < 0 then
          fail("bad time");
        end if;
        t := t * 10 + d * unit;
      end loop;

      next_token;
      delta := 0;
      if first <= last and l(first) = '+' then
        for i in first + 1 to last loop
          d := digit(l(i));
          if d < 0 then
            fail("bad delta");
          end if;
          delta := delta * 10 + d;
        end loop;
        next_token;
      end if;

      -- input_<k>
      if last - first < 6 or lower(l(first to first + 5)) /= "input_" then
        fail("unknown signal");
      end if;
      k := 0;
      for i in first + 6 to last loop
        d := digit(l(i));
        if d < 0 then
          fail("unknown signal");
        end if;
        k := k * 10 + d;
      end loop;
      if k > 13 then
        fail("unknown signal");
      end if;

      next_token;
      if last /= first then
        fail("bad value");
      end if;
      case l(first) is
        when 'U' => v := 'U';
        when 'X' => v := 'X';
        when '0' => v := '0';
        when '1' => v := '1';
        when 'Z' => v := 'Z';
        when 'W' => v := 'W';
        when 'L' => v := 'L';
        when 'H' => v := 'H';
        when '-' => v := '-';
        when others => fail("bad value");
      end case;
      return true;
    end function parse_event;

    procedure assign (dly : time) is
    begin
      case k is
        when 0 => input_0 <= transport v after dly;
        when 1 => input_1 <= transport v after dly;
        when 2 => input_2 <= transport v after dly;
        when 3 => input_3 <= transport v after dly;
        when 4 => input_4 <= transport v after dly;
        when 5 => input_5 <= transport v after dly;
        when 6 => input_6 <= transport v after dly;
        when 7 => input_7 <= transport v after dly;
        when 8 => input_8 <= transport v after dly;
        when 9 => input_9 <= transport v after dly;
        when 10 => input_10 <= transport v after dly;
        when 11 => input_11 <= transport v after dly;
        when 12 => input_12 <= transport v after dly;
        when others => input_13 <= transport v after dly;
      end case;
    end procedure assign;
  begin
    file_open(status, f, stimulus, read_mode);
    if status /= open_ok then
      report stimulus & ": cannot open" severity failure;
    end if;
    while not endfile(f) loop
      readline(f, l);
      lineno := lineno + 1;
      next when not parse_event;

      if delta = 0 and t > now then
        -- Delta cycle 0 of a later time: schedule it from here, after first catching up with
        -- the events already scheduled ahead, so only one time's events are ever in flight.
        if ahead > now and ahead < t then
          wait for ahead - now;
          at_delta := 0;
        end if;
        assign(t - now);
        ahead := t;
      else
        -- Delta cycle `delta` of time t: assign with zero delay from delta cycle delta - 1.
        if t > now then
          wait for t - now;
          at_delta := 0;
        end if;
        if t /= now or at_delta >= delta then
          fail("events out of order");
        end if;
        while at_delta < delta - 1 loop
          wait for 0 ns;
          at_delta := at_delta + 1;
        end loop;
        assign(0 fs);
      end if;
    end loop;
    file_close(f);
    wait;
  end process drive;
end architecture bench;
