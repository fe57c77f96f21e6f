#pragma once

// Compiles a file into the program as it is: the assembler copies its bytes
// into read-only data between two symbols, with no generated source and no
// conversion step. Use at namespace scope in one .cpp file; the file's path
// comes from the build (which also makes that .cpp depend on the file):
//
//   CARTVALE_EMBED(my_data, CARTVALE_MY_DATA_PATH)
//   ... std::span(my_data_begin, my_data_end) ...

#include <cstdint>

#define CARTVALE_EMBED(symbol, file)              \
  asm(".section .rodata\n"                        \
      ".balign 16\n"                              \
      ".globl " #symbol "_begin\n" #symbol        \
      "_begin:\n"                                 \
      ".incbin \"" file                           \
      "\"\n"                                      \
      ".globl " #symbol "_end\n" #symbol          \
      "_end:\n"                                   \
      ".byte 0\n"                                 \
      ".previous\n");                             \
  extern "C" const std::uint8_t symbol##_begin[]; \
  extern "C" const std::uint8_t symbol##_end[];
