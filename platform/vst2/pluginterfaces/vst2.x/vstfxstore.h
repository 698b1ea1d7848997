#pragma once

// The .fxp/.fxb preset and bank layout of the VST 2 format, which JUCE's VST3
// wrapper writes in front of the processor's state when a VST3 build may
// replace a VST 2 build of the same plug-in (JUCE_VST3_CAN_REPLACE_VST2). Only
// the public file layout is given here, under the include path and names the
// wrapper expects; it is our own header, not part of any SDK.
//
// The wrapper includes this file inside its own namespace, so it must not
// include anything itself. All integers are stored big-endian in the file;
// converting them is up to the writer.

typedef int VstInt32;

static_assert (sizeof (VstInt32) == 4, "fx chunks are built from 32-bit fields");

/** One program (preset): a list of parameter values or an opaque chunk. */
struct fxProgram
{
    VstInt32 chunkMagic; ///< 'CcnK'
    VstInt32 byteSize;   ///< size of this block, not counting chunkMagic and byteSize
    VstInt32 fxMagic;    ///< 'FxCk' for parameter values, 'FPCh' for an opaque chunk
    VstInt32 version;    ///< format version, 1
    VstInt32 fxID;       ///< the plug-in's four-character unique id
    VstInt32 fxVersion;  ///< the plug-in's version
    VstInt32 numParams;
    char prgName[28];

    union
    {
        float params[1]; ///< numParams values, when fxMagic is 'FxCk'
        struct
        {
            VstInt32 size; ///< bytes in chunk
            char chunk[1]; ///< size bytes follow
        } data;            ///< when fxMagic is 'FPCh'
    } content;
};

/** A bank: a list of programs or one opaque chunk holding the whole state. */
struct fxBank
{
    VstInt32 chunkMagic; ///< 'CcnK'
    VstInt32 byteSize;   ///< size of this block, not counting chunkMagic and byteSize
    VstInt32 fxMagic;    ///< 'FxBk' for a list of programs, 'FBCh' for an opaque chunk
    VstInt32 version;    ///< format version, 1 or 2 (2 adds currentProgram)
    VstInt32 fxID;       ///< the plug-in's four-character unique id
    VstInt32 fxVersion;  ///< the plug-in's version
    VstInt32 numPrograms;
    VstInt32 currentProgram; ///< version 2 only
    char future[124];        ///< reserved, zero

    union
    {
        fxProgram programs[1]; ///< numPrograms programs, when fxMagic is 'FxBk'
        struct
        {
            VstInt32 size; ///< bytes in chunk
            char chunk[1]; ///< size bytes follow
        } data;            ///< when fxMagic is 'FBCh'
    } content;
};

// Readers find the chunk at fixed offsets: the program's fixed block is 60
// bytes and the bank's 160, the last four of each being the chunk size.
static_assert (__builtin_offsetof(fxProgram, content) == 56, "fxProgram header must be 56 bytes");
static_assert (__builtin_offsetof(fxProgram, content.data.chunk) == 60, "fxProgram fixed block must be 60 bytes");
static_assert (__builtin_offsetof(fxBank, content) == 156, "fxBank header must be 156 bytes");
static_assert (__builtin_offsetof(fxBank, content.data.chunk) == 160, "fxBank fixed block must be 160 bytes");
