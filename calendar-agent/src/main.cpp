// The calendar-agent executable: [request file [output file]].
#include "lifecycle.h"

int main(int argc, char** argv) { return agent::main(argc, argv); }
