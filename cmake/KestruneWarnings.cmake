# Warnings for code we own. JUCE's module sources are compiled without them:
# their warnings are not ours to fix and would bury our own.
function(kestrune_enable_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# For targets that also compile JUCE sources (the plug-in): the flags go onto
# the named source files only.
function(kestrune_enable_warnings_on_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra")
endfunction()
