# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers, run through
# qemu-user: how the ARMv8 AES path is built and tested on an x86 machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs: qemu then needs no ARM libraries at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# "max" offers every extension qemu emulates, the cryptography extension among them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-cpu;max)
