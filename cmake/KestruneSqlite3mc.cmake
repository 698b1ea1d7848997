# SQLite3 Multiple Ciphers, from the amalgamation that scripts/setup-debian.sh
# fetches into deps/sqlite3mc, built once as a static library of its own (ccache
# keeps the one long compile). Serialized threading: the local database shares
# one connection between threads. The cipher is the library's default.
set(KESTRUNE_SQLITE3MC_DIR "${PROJECT_SOURCE_DIR}/deps/sqlite3mc")
if(NOT EXISTS "${KESTRUNE_SQLITE3MC_DIR}/sqlite3.c")
    message(FATAL_ERROR "deps/sqlite3mc/sqlite3.c is missing: run scripts/setup-debian.sh")
endif()

add_library(kestrune_sqlite3mc STATIC "${KESTRUNE_SQLITE3MC_DIR}/sqlite3.c")
target_include_directories(kestrune_sqlite3mc SYSTEM PUBLIC "${KESTRUNE_SQLITE3MC_DIR}")
target_compile_definitions(kestrune_sqlite3mc
    PUBLIC SQLITE_THREADSAFE=1
    PRIVATE SQLITE_DQS=0 SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_DEPRECATED
        SQLITE_USE_URI=0 HAVE_USLEEP=1)
# Third-party code: its own warnings are not ours to fix.
target_compile_options(kestrune_sqlite3mc PRIVATE -w)
target_link_libraries(kestrune_sqlite3mc PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
