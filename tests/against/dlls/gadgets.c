/* A second DLL, for libraries that import from two. */
int MakeGadget(void) { return 1; }
int gadget_count = 0;
