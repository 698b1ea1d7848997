# kestrune_juce: the JUCE modules compiled once, shared by our libraries, the
# plug-in, the tests and the tools. The plug-in adds only the VST3 wrapper's
# sources; because VST3 hosting is on here, the wrapper then takes the VST3
# SDK's headers only and the SDK's implementation is compiled here, once.

add_library(kestrune_juce STATIC)

target_link_libraries(kestrune_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        PkgConfig::JUCE_SYS
        Threads::Threads
        ${CMAKE_DL_LIBS})

target_compile_definitions(kestrune_juce
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_STANDALONE_APPLICATION=0
        # Kestrune takes JUCE under the GPL (see LICENSE), which lets it leave
        # out the splash drawn on every editor and the usage report.
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)

# JUCE 7.0.5 still calls curl functions that Debian's curl marks deprecated.
target_compile_options(kestrune_juce PRIVATE -Wno-deprecated-declarations)

# The module targets are linked PRIVATE so their sources are compiled here and
# nowhere else; re-export the include paths and definitions they would have
# given consumers. SYSTEM keeps JUCE's headers out of our warnings.
target_include_directories(kestrune_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:kestrune_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(kestrune_juce INTERFACE
    $<TARGET_PROPERTY:kestrune_juce,COMPILE_DEFINITIONS>)

# The VST3 SDK headers that JUCE ships, for code that talks to a bundle's
# factory directly (the class-id test).
set(KESTRUNE_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK"
    CACHE INTERNAL "VST3 SDK headers shipped with JUCE")
