# Cross build for 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
# The arm64 libraries and headers come from a system root: COMPANION_ARM64_SYSROOT (a cache
# variable, or the environment variable of that name; scripts/arm64-sysroot makes one), or
# else this machine's own multiarch folders, where the :arm64 -dev packages are installed.
# Programs built here run through qemu-user-static (the tests, through
# CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT COMPANION_ARM64_SYSROOT AND DEFINED ENV{COMPANION_ARM64_SYSROOT})
  set(COMPANION_ARM64_SYSROOT "$ENV{COMPANION_ARM64_SYSROOT}")
endif()
# Kept, so that a later configure of the same folder finds the same root; and handed on to
# the environment, so that CMake's test projects (which read this file again) find it too.
set(COMPANION_ARM64_SYSROOT "${COMPANION_ARM64_SYSROOT}" CACHE PATH "The arm64 system root")
set(ENV{COMPANION_ARM64_SYSROOT} "${COMPANION_ARM64_SYSROOT}")

set(multiarch aarch64-linux-gnu)
if(COMPANION_ARM64_SYSROOT)
  set(CMAKE_SYSROOT "${COMPANION_ARM64_SYSROOT}")
  set(CMAKE_FIND_ROOT_PATH "${COMPANION_ARM64_SYSROOT}")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${COMPANION_ARM64_SYSROOT}")
  set(ENV{PKG_CONFIG_LIBDIR}
    "${COMPANION_ARM64_SYSROOT}/usr/lib/${multiarch}/pkgconfig:${COMPANION_ARM64_SYSROOT}/usr/share/pkgconfig")
  set(emulator_root "${COMPANION_ARM64_SYSROOT}")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${multiarch}/pkgconfig:/usr/share/pkgconfig")
  set(emulator_root /)
endif()
# Headers and libraries from the arm64 side only; programs (pkg-config, code generators)
# from this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator's loader and libraries come from the arm64 root. QEMU_LD_PREFIX rather than
# -L, so that a program that starts another arm64 program (through binfmt_misc) has it too.
find_program(COMPANION_QEMU_AARCH64 qemu-aarch64-static)
if(COMPANION_QEMU_AARCH64)
  # A real processor's feature set (a Raspberry Pi 5's Cortex-A76), as in scripts/test-other-release.
  set(CMAKE_CROSSCOMPILING_EMULATOR env "QEMU_LD_PREFIX=${emulator_root}" QEMU_CPU=cortex-a76
    "${COMPANION_QEMU_AARCH64}")
endif()
