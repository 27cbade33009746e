// zolvane-machine: create and inspect an emulated Windows machine.
int main() { return 2; }
