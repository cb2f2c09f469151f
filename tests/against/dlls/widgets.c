/* What the crafted DLLs export; what the functions do does not matter. */
int OpenWidget(void) { return 1; }
int CloseWidget(void) { return 2; }
int internal_count(void) { return 3; }
int Hidden(void) { return 4; }
int __stdcall SetWidget(int widget, int value) { return widget + value; }
int widget_data = 5;
const int widget_limit = 6;
