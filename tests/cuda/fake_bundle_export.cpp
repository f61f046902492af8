// The test export of the CUDA bundle built with the stand-in driver and runtime: the stand-ins' record,
// for the test program that loads the bundle (allocations to register, calls to read).
#include "fake_driver.h"

extern "C" __attribute__((visibility("default"))) fake_driver::State* VorantelTestFakeCuda() {
  return &fake_driver::state();
}
