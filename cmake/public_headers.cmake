# The headers installed under include/simhost/ for programs built against libsimhost: the C++
# API (Simulation and what its declarations name) and the model ABI for whoever writes a model
# (host/). One list, paths relative to the source tree; each keeps its directory, so that the
# headers' own includes ("kernel/kernel.h") resolve below include/simhost/. The installed
# package test builds examples/cpp/ against them: a header missing here fails it.
set(SIMHOST_PUBLIC_HEADERS
  include/simhost/simhost.h
  simulation/simulation.h
  kernel/kernel.h
  kernel/model_library.h
  stimulus/stimulus_reader.h
  wave/wave_writer.h
  wave/signal_selection.h
  common/manifest.h
  common/quoting.h
  common/sim_time.h
  common/stimulus_event.h
  common/tables.h
  host/host_interface.h
  host/records.h
  host/descriptor.h)
