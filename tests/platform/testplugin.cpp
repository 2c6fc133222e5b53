// A plug-in for the loader test: one exported function.
extern "C" int queryAnswer() { return 42; }
