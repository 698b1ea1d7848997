#pragma once

/*
    The graph allocator: places tensor data inside one back-end buffer. It hands out aligned ranges by best fit
    from an address-ordered free list, gives views their source's memory, and lays out a forward and a backward
    graph so that an intermediate result's memory returns to the list as soon as its last reader is placed.

    A measuring allocator does the same arithmetic over a fictitious address range and writes no memory: its
    max_size is the size the real buffer must have.
*/

#include "ggml-backend.h"

inline constexpr int MAX_FREE_BLOCKS = 256;

struct ggml_allocr_free_block
{
    void* addr;
    size_t size;
};

struct ggml_allocr_hash_node
{
    ggml_tensor* t;
    int32_t n_children;
    int32_t n_views;
};

struct ggml_allocr
{
    ggml_backend_buffer* buffer;
    bool buffer_owned;
    void* data;
    size_t alignment;
    int32_t n_free_blocks;
    ggml_allocr_free_block free_blocks[MAX_FREE_BLOCKS];
    ggml_allocr_hash_node hash_table[GGML_GRAPH_HASHTABLE_SIZE];
    size_t max_size;
    size_t max_tensor_size;
    bool measure;
};

/** An allocator over an existing buffer, which it does not own; alignment is the buffer's back end's. */
ggml_allocr* ggml_allocr_new_from_buffer (ggml_backend_buffer* buffer);
/** A measuring allocator over addresses from 0x1000 up, with no memory behind them. */
ggml_allocr* ggml_allocr_new_measure (size_t alignment);
void ggml_allocr_free (ggml_allocr* alloc);
/** One free block over the whole usable buffer; max_size and max_tensor_size keep their values. */
void ggml_allocr_reset (ggml_allocr* alloc);
bool ggml_allocr_is_measure (const ggml_allocr* alloc);

void ggml_allocr_alloc (ggml_allocr* alloc, ggml_tensor* tensor);
void ggml_allocr_free_tensor (ggml_allocr* alloc, ggml_tensor* tensor);
/**
    Places every node of graphs[0] and then graphs[1] that has no memory yet, releasing each result after its last
    reader in either graph; prepares the moments and master copies of Adam steps. Returns max_size.
*/
size_t ggml_allocr_alloc_graph (ggml_allocr* alloc, ggml_cgraph* const graphs[2]);
