// libfuse's high-level part comes along with its helpers (through squashfuse)
// but is never used: the runtime mounts through the low-level API. Its module
// loader calls dlopen, which a static executable cannot do safely and which
// the linker warns about. The runtime links with --wrap=dlopen, and any such
// call gets this answer: no module.
extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }
