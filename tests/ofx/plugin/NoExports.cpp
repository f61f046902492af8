// A shared library that is no OFX plug-in: the host must refuse it with a clear message.
extern "C" __attribute__((visibility("default"))) int vorantel_not_a_plugin() { return 1; }
