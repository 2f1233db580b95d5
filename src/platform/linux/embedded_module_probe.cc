// The module that the embedded-module tests open: its entry point asks the executable that
// opened it for a value, as the window's module calls the core.
extern "C" int VelmProbeHostValue();

extern "C" int VelmProbeEntry() {
  return VelmProbeHostValue() + 1;
}
