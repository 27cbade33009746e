// The floor of a command interpreter that hands its command to the host shell: a static program
// that does nothing but replace itself with /bin/sh given its own arguments. startup_bench times
// "shell_hand_over -c true" beside "cmd.exe /c true", as a breakdown: what is left above it is the
// interpreter's own start-up.
#include <unistd.h>

int main(int, char** argv) {
    argv[0] = const_cast<char*>("sh");
    execv("/bin/sh", argv);
    return 127;
}
