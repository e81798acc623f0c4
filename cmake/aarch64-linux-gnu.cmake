# Cross-compiles the program for 64-bit ARM Linux (arm64) with Debian's g++-aarch64-linux-gnu;
# the tests run under Debian's qemu-user-static, which finds the test programs' shared libraries
# under the cross compiler's folder. No binfmt_misc registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ARCHIVE_SPLIT_QEMU NAMES qemu-aarch64-static qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH)
if(ARCHIVE_SPLIT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ARCHIVE_SPLIT_QEMU} -L /usr/aarch64-linux-gnu)
endif()
