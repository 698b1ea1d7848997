# The build states the layers: a library sees its own headers and those of the libraries it links, nothing else.
#
# Several libraries keep their folders side by side under one parent and are included by that parent's
# relative paths ("core/Program.h", "dsp/fft/SimdRealFFT.h", "api/VexmoorClient.h"). Exporting the parent would
# let every library that links one of them include all of them. So each such library exports a folder of its
# own in the build tree holding a single link, named like its include prefix, to its source folder: an include
# that runs upward, or sideways into a library not linked, does not compile.

set(KESTRUNE_INCLUDE_ROOTS "${PROJECT_BINARY_DIR}/include-roots")

# kestrune_library_root (target prefix folder): `target`'s headers are included as "<prefix>/...", read from
# `folder`, and only targets that link `target` see them.
function(kestrune_library_root target prefix folder)
    set(root "${KESTRUNE_INCLUDE_ROOTS}/${target}")
    get_filename_component(parent "${root}/${prefix}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${folder}" "${root}/${prefix}" SYMBOLIC)
    target_include_directories(${target} PUBLIC "${root}")
endfunction()

# kestrune_library_sources (variable folder): every .cpp under `folder`, and only there.
function(kestrune_library_sources variable folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${folder}/*.cpp")
    set(${variable} ${sources} PARENT_SCOPE)
endfunction()
