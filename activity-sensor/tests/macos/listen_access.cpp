// Exit status 0 when this process may observe input (the Input Monitoring permission of its
// responsible process), 1 when it may not. It only asks: it never requests the permission.
#include <CoreGraphics/CoreGraphics.h>

int main() { return CGPreflightListenEventAccess() ? 0 : 1; }
