#pragma once

/*
    Back ends: objects that own memory for tensors and run computation graphs over it. Every back end is a table of
    operations filled once (an operation a back end lacks is a null entry) followed by a context it owns, so the
    training engine drives the CPU and the GPU back ends through the same calls.

    Tensors always live in host memory. The CPU back end computes there directly; a back end with device memory of
    its own learns of the host ranges through add_buffer and moves bytes only in upload_tensor, download_tensor and
    read_back_buffer, which the CPU back end leaves empty.
*/

#include "ggml.h"

#include <cstddef>

struct ggml_backend;
struct ggml_backend_buffer;
typedef void* ggml_backend_graph_plan_t;

struct ggml_backend_buffer_i
{
    void (*free_buffer) (ggml_backend_buffer* buffer);
    void* (*get_base) (ggml_backend_buffer* buffer);
    size_t (*get_alloc_size) (ggml_backend_buffer* buffer, ggml_tensor* tensor);
    void (*init_tensor) (ggml_backend_buffer* buffer, ggml_tensor* tensor);
    void (*free_tensor) (ggml_backend_buffer* buffer, ggml_tensor* tensor);
};

struct ggml_backend_buffer
{
    ggml_backend_buffer_i iface;
    ggml_backend* backend;
    void* context;
    size_t size;
};

struct ggml_backend_i
{
    const char* (*get_name) (ggml_backend* backend);
    void (*free) (ggml_backend* backend);
    ggml_backend_buffer* (*alloc_buffer) (ggml_backend* backend, size_t size);
    size_t (*get_alignment) (ggml_backend* backend);
    void (*set_tensor_async) (ggml_backend* backend, ggml_tensor* tensor, const void* data, size_t offset, size_t size);
    void (*get_tensor_async) (ggml_backend* backend, const ggml_tensor* tensor, void* data, size_t offset, size_t size);
    void (*synchronize) (ggml_backend* backend);
    void (*cpy_tensor_from) (ggml_backend* backend, ggml_tensor* src, ggml_tensor* dst);
    void (*cpy_tensor_to) (ggml_backend* backend, ggml_tensor* src, ggml_tensor* dst);
    ggml_backend_graph_plan_t (*graph_plan_create) (ggml_backend* backend, ggml_cgraph* cgraph);
    void (*graph_plan_free) (ggml_backend* backend, ggml_backend_graph_plan_t plan);
    void (*graph_plan_compute) (ggml_backend* backend, ggml_backend_graph_plan_t plan);
    void (*graph_compute) (ggml_backend* backend, ggml_cgraph* cgraph);
    bool (*supports_op) (ggml_backend* backend, const ggml_tensor* op);
    void (*upload_tensor) (ggml_backend* backend, const ggml_tensor* tensor);
    void (*download_tensor) (ggml_backend* backend, const ggml_tensor* tensor);
    bool (*add_buffer) (ggml_backend* backend, const char* name, void* data, size_t size, size_t max_tensor_size);
    void (*read_back_buffer) (ggml_backend* backend, const char* name);
};

struct ggml_backend
{
    ggml_backend_i iface;
    void* context;
};

/** What the CPU back end keeps between computes: the thread count and a work buffer that only grows. */
struct ggml_backend_cpu_context
{
    int32_t n_threads;
    void* work_data;
    size_t work_size;
};

/** A new CPU back end ("CPU", GGML_DEFAULT_N_THREADS threads, 256-byte alignment). */
ggml_backend* ggml_backend_cpu_init();

/** The threads every later compute of a CPU back end runs on (at least one). */
void ggml_backend_cpu_set_n_threads (ggml_backend* backend, int32_t n_threads);

/** A buffer record over the given operations; the record is freed by ggml_backend_buffer_free. */
ggml_backend_buffer* ggml_backend_buffer_init (ggml_backend* backend, ggml_backend_buffer_i iface, void* context,
                                               size_t size);
/** Calls the buffer's free_buffer when it has one, then frees the record. */
void ggml_backend_buffer_free (ggml_backend_buffer* buffer);
void* ggml_backend_buffer_get_base (ggml_backend_buffer* buffer);
/** The alignment of the back end that made the buffer. */
size_t ggml_backend_buffer_get_alignment (ggml_backend_buffer* buffer);

/** Writes into or reads from a tensor through the back end of its buffer, then synchronises that back end. */
void ggml_backend_tensor_set (ggml_tensor* tensor, const void* data, size_t offset, size_t size);
void ggml_backend_tensor_get (const ggml_tensor* tensor, void* data, size_t offset, size_t size);
