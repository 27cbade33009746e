// vondrelis_installer: the installer and updater of Quorl.
#include "installer/app/driver.h"

int main(int argc, char** argv) { return driver::main(argc, argv); }
