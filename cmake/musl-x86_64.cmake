# The Linux stub against musl: a static glibc alone is larger than the 512 KiB the marker scan
# allows the stub. g++ compiles with musl's C headers and libstdc++'s header-only parts; the few
# runtime pieces those need come from platform/runtime/.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER g++)
set(ZUP_MUSL ON CACHE BOOL "" FORCE)
set(musl_lib /usr/lib/x86_64-linux-musl)
execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE gcc_major OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -print-libgcc-file-name OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_dir ${libgcc} DIRECTORY)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -include ${CMAKE_CURRENT_LIST_DIR}/musl/glibc_shim.h \
-isystem /usr/include/c++/${gcc_major} -isystem /usr/include/x86_64-linux-gnu/c++/${gcc_major} \
-isystem /usr/include/x86_64-linux-musl -isystem ${gcc_dir}/include -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -nostdlib ${musl_lib}/crt1.o ${musl_lib}/crti.o ${gcc_dir}/crtbeginT.o")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group ${musl_lib}/libc.a ${libgcc} -Wl,--end-group ${gcc_dir}/crtend.o ${musl_lib}/crtn.o")
