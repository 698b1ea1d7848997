/*
 * Lays out tensor memory in two passes over a pair of graphs. ggml_allocr_alloc_graph first has
 * countUses record, in the hash table, how many readers and views each tensor has, then placeNodes
 * walks the same nodes, gives each one memory and lowers those counts. A count that reaches zero
 * sends the range back through ggml_allocr_free_tensor, where ggml_allocr_alloc can find it for a
 * later node. Both graphs must be counted before either is placed, or a forward result that the
 * backward graph still reads would be released too early.
 */
#include "ggml-alloc.h"

#include "ggml-impl.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// Not zero, because a null data pointer means "not placed yet" here: a tensor at the very start of
// the range must still count as placed.
constexpr uintptr_t measureBase = 0x1000;

bool ggml_is_view (const ggml_tensor* tensor)
{
    return tensor->view_src != nullptr;
}

// Allocation and release both take their size from here, so a tensor gives back exactly the range
// it took as long as its shape and type stay the same in between.
size_t allocationSize (const ggml_allocr* alloc, ggml_tensor* tensor)
{
    size_t size = alloc->buffer->iface.get_alloc_size != nullptr
                      ? alloc->buffer->iface.get_alloc_size (alloc->buffer, tensor)
                      : ggml_nbytes (tensor);
    // Rounds up to a whole multiple: with alignment 256, 1000 bytes become 1255 / 256 = 4 units,
    // so 1024. This keeps the start of each free block aligned.
    return (size + alloc->alignment - 1) / alloc->alignment * alloc->alignment;
}

char* bytes (void* p)
{
    return static_cast<char*> (p);
}

void* measureBufferBase (ggml_backend_buffer*)
{
    return reinterpret_cast<void*> (measureBase);
}

// With no size hook allocationSize falls back to ggml_nbytes, and with no free hook releasing the
// buffer deletes only its record.
constexpr ggml_backend_buffer_i measureBufferOps = {
    /* free_buffer    */ nullptr,
    /* get_base       */ measureBufferBase,
    /* get_alloc_size */ nullptr,
    /* init_tensor    */ nullptr,
    /* free_tensor    */ nullptr,
};

ggml_allocr* newAllocator (ggml_backend_buffer* buffer, bool owned, size_t alignment, bool measure)
{
    // The record carries the fixed hash table (about half a megabyte): zeroed on the heap, once per allocator.
    auto* alloc = new ggml_allocr {};
    alloc->buffer = buffer;
    alloc->buffer_owned = owned;
    alloc->data = ggml_backend_buffer_get_base (buffer);
    alloc->alignment = alignment;
    alloc->measure = measure;
    // Reset reads buffer, data and alignment, so it comes after they are set. It leaves max_size
    // alone, which starts at zero from the value-initialised record.
    ggml_allocr_reset (alloc);
    return alloc;
}

// Use counts of one graph layout ------------------------------------------------------------------------------------

ggml_allocr_hash_node* hashGet (ggml_allocr* alloc, const ggml_tensor* t)
{
    // Open addressing keyed by the tensor's address: a lookup probes onward from the home slot
    // until it meets the tensor or an empty slot. Entries are not removed during a layout, so a
    // probe chain has no gaps.
    const size_t start = reinterpret_cast<uintptr_t> (t) % GGML_GRAPH_HASHTABLE_SIZE;
    size_t i = start;
    do
    {
        ggml_allocr_hash_node& node = alloc->hash_table[i];
        if (node.t == t)
            return &node;
        if (node.t == nullptr)
        {
            // An unknown tensor claims the empty slot; its counts are zero because the table is
            // cleared before each layout.
            node.t = const_cast<ggml_tensor*> (t);
            return &node;
        }
        i = (i + 1) % GGML_GRAPH_HASHTABLE_SIZE;
    } while (i != start);
    // The probe came back to its start, so every slot belongs to another tensor.
    GGML_ASSERT (false);
}

// The source must have its memory first, since the view's address is the source's address plus
// view_offs.
void initView (ggml_allocr* alloc, ggml_tensor* view)
{
    view->backend = view->view_src->backend;
    view->buffer = view->view_src->buffer;
    view->data = bytes (view->view_src->data) + view->view_offs;
    if (alloc->buffer->iface.init_tensor != nullptr)
        alloc->buffer->iface.init_tensor (alloc->buffer, view);
}

// Does nothing for a tensor that already has data, so a parent shared by several nodes is placed
// once and tensors with memory elsewhere stay where they are.
void allocateNode (ggml_allocr* alloc, ggml_tensor* node)
{
    if (node->data != nullptr)
        return;
    if (ggml_is_view (node))
        initView (alloc, node);
    else
        ggml_allocr_alloc (alloc, node);
}

// Runs during counting, so this state takes its memory before placeNodes places anything.
// ggml_allocr_alloc asserts that a tensor has no data, so the moments and the master copy must
// arrive unplaced.
void prepareAdamState (ggml_allocr* alloc, ggml_tensor* node)
{
    ggml_tensor* parameter = node->src[0];
    ggml_tensor* m = node->src[2];
    ggml_tensor* v = node->src[3];
    ggml_tensor* master = node->src[4];

    ggml_allocr_alloc (alloc, m);
    ggml_allocr_alloc (alloc, v);
    if (master != nullptr)
        ggml_allocr_alloc (alloc, master);
    // A measuring allocator's addresses have no memory behind them, so the writes below must not
    // run.
    if (alloc->measure)
        return;

    std::memset (m->data, 0, ggml_nbytes (m));
    std::memset (v->data, 0, ggml_nbytes (v));
    if (master == nullptr)
        return;
    // Copies through the float accessors element by element, so the parameter's type may differ
    // from the master's. The parameter must already hold its values here.
    for (int i3 = 0; i3 < parameter->ne[3]; ++i3)
        for (int i2 = 0; i2 < parameter->ne[2]; ++i2)
            for (int i1 = 0; i1 < parameter->ne[1]; ++i1)
                for (int i0 = 0; i0 < parameter->ne[0]; ++i0)
                    ggml_set_f32_nd (master, i0, i1, i2, i3, ggml_get_f32_nd (parameter, i0, i1, i2, i3));
}

// Counts source slots, not distinct readers: a node that multiplies a tensor by itself adds 2, and
// placeNodes later takes off the same 2.
void countUses (ggml_allocr* alloc, ggml_cgraph* graph)
{
    for (int i = 0; i < graph->n_nodes; ++i)
    {
        ggml_tensor* node = graph->nodes[i];
        if (node->op == GGML_OP_SPECIAL_ADAM_STEP)
            prepareAdamState (alloc, node);

        if (ggml_is_view (node))
        {
            hashGet (alloc, node->view_src)->n_views += 1;
            // Such a view has an address but no buffer. allocateNode would skip it because its
            // data is set, so it is bound to its source's buffer here.
            if (node->data != nullptr && node->buffer == nullptr)
                initView (alloc, node);
        }

        for (ggml_tensor* parent : node->src)
        {
            if (parent == nullptr)
                break;
            hashGet (alloc, parent)->n_children += 1;
            if (ggml_is_view (parent) && parent->data != nullptr && parent->buffer == nullptr)
                initView (alloc, parent);
        }
    }
}

void placeNodes (ggml_allocr* alloc, ggml_cgraph* graph)
{
    for (int i = 0; i < graph->n_nodes; ++i)
    {
        ggml_tensor* node = graph->nodes[i];
        // Parents go first: a view needs its source's address, and a leaf that is not itself in
        // the node list gets its memory only here.
        for (ggml_tensor* parent : node->src)
        {
            if (parent == nullptr)
                break;
            allocateNode (alloc, parent);
        }
        // The parents still hold their ranges at this point, so a newly allocated result cannot
        // overlap its own inputs.
        allocateNode (alloc, node);

        // A parent whose last reader is now placed gives its memory back, unless the node is a view of it.
        for (ggml_tensor* parent : node->src)
        {
            if (parent == nullptr)
                break;
            ggml_allocr_hash_node* parentUse = hashGet (alloc, parent);
            // A tensor read by two nodes starts at 2, drops to 1 after the first and is released
            // after the second, provided no view of it remains.
            parentUse->n_children -= 1;
            if (parentUse->n_children != 0 || parentUse->n_views != 0)
                continue;

            // A view owns no range. Its last reader only takes one view off the source, which is
            // released once it has neither views nor readers left and the node does not start at
            // its address.
            if (ggml_is_view (parent))
            {
                ggml_tensor* source = parent->view_src;
                ggml_allocr_hash_node* sourceUse = hashGet (alloc, source);
                sourceUse->n_views -= 1;
                if (sourceUse->n_views == 0 && sourceUse->n_children == 0 && source->data != node->data)
                    ggml_allocr_free_tensor (alloc, source);
            }
            else if (parent->data != node->data)
            {
                ggml_allocr_free_tensor (alloc, parent);
            }
        }
    }
}
} // namespace

ggml_allocr* ggml_allocr_new_from_buffer (ggml_backend_buffer* buffer)
{
    return newAllocator (buffer, false, ggml_backend_buffer_get_alignment (buffer), false);
}

ggml_allocr* ggml_allocr_new_measure (size_t alignment)
{
    // The size stops short of the maximum by the base, so base plus size does not wrap around. No
    // back end is attached, which is why the caller supplies the alignment; it must match the real
    // buffer's for max_size to carry over.
    ggml_backend_buffer* buffer =
        ggml_backend_buffer_init (nullptr, measureBufferOps, nullptr, std::numeric_limits<size_t>::max() - measureBase);
    return newAllocator (buffer, true, alignment, true);
}

void ggml_allocr_free (ggml_allocr* alloc)
{
    if (alloc->buffer_owned)
        ggml_backend_buffer_free (alloc->buffer);
    delete alloc;
}

// Tensors placed earlier keep their data pointers, though their ranges can now be handed out
// again.
void ggml_allocr_reset (ggml_allocr* alloc)
{
    // The outer remainder turns a full alignment into 0 when the base is already aligned.
    const size_t pad =
        (alloc->alignment - reinterpret_cast<uintptr_t> (alloc->data) % alloc->alignment) % alloc->alignment;
    alloc->n_free_blocks = 1;
    alloc->free_blocks[0].addr = bytes (alloc->data) + pad;
    alloc->free_blocks[0].size = alloc->buffer->size - pad;
}

bool ggml_allocr_is_measure (const ggml_allocr* alloc)
{
    return alloc->measure;
}

void ggml_allocr_alloc (ggml_allocr* alloc, ggml_tensor* tensor)
{
    GGML_ASSERT (! ggml_is_view (tensor));
    GGML_ASSERT (tensor->data == NULL);

    const size_t size = allocationSize (alloc, tensor);

    // Best fit among every block but the last; the last (the open end of the buffer) only when nothing else fits.
    size_t maxAvailable = 0;
    int best = -1;
    // Starts at the maximum so that the first fitting block wins. On equal sizes the later block
    // is taken: for 512 bytes among blocks of 512, 1024 and 512 the third is chosen.
    size_t bestSize = std::numeric_limits<size_t>::max();
    for (int i = 0; i < alloc->n_free_blocks - 1; ++i)
    {
        const size_t blockSize = alloc->free_blocks[i].size;
        maxAvailable = blockSize > maxAvailable ? blockSize : maxAvailable;
        if (blockSize >= size && blockSize <= bestSize)
        {
            best = i;
            bestSize = blockSize;
        }
    }
    // Falling back to the open end is what raises max_size, so holes are used up first. With an
    // empty list last is -1 and the request fails.
    if (best == -1)
    {
        const int last = alloc->n_free_blocks - 1;
        const size_t lastSize = last >= 0 ? alloc->free_blocks[last].size : 0;
        maxAvailable = lastSize > maxAvailable ? lastSize : maxAvailable;
        if (last >= 0 && lastSize >= size)
            best = last;
        else
        {
            std::fprintf (stderr, "%s: not enough space in the buffer (needed %zu, largest block available %zu)\n",
                          "ggml_allocr_alloc", size, maxAvailable);
            GGML_ASSERT (! "not enough space in the buffer");
        }
    }

    // The range is cut from the front, so the rest of the block keeps its place in the address
    // order.
    ggml_allocr_free_block& block = alloc->free_blocks[best];
    void* addr = block.addr;
    block.addr = bytes (block.addr) + size;
    block.size -= size;
    // A used-up block is removed and the later ones move down, after which the reference names a
    // different block; the address was saved above for that reason.
    if (block.size == 0)
    {
        alloc->n_free_blocks -= 1;
        for (int j = best; j < alloc->n_free_blocks; ++j)
            alloc->free_blocks[j] = alloc->free_blocks[j + 1];
    }

    // clang-format off
    GGML_ASSERT(((((char *)addr) - ((char*)(alloc->data)))%(alloc->alignment))==0);
    // clang-format on

    tensor->data = addr;
    tensor->buffer = alloc->buffer;
    if (alloc->buffer->iface.init_tensor != nullptr)
        alloc->buffer->iface.init_tensor (alloc->buffer, tensor);

    // The high-water mark, measured from the buffer's base with rounding included. Releasing
    // tensors does not lower it.
    const size_t end = static_cast<size_t> (bytes (addr) - bytes (alloc->data)) + size;
    alloc->max_size = end > alloc->max_size ? end : alloc->max_size;
    alloc->max_tensor_size = size > alloc->max_tensor_size ? size : alloc->max_tensor_size;
}

// Leaves tensor->data set, so the tensor still counts as placed and its address stays valid until
// the range is handed out again.
void ggml_allocr_free_tensor (ggml_allocr* alloc, ggml_tensor* tensor)
{
    // Tensors held in another buffer, such as parameters, may also run out of readers; their
    // memory is not this list's to take.
    if (tensor->buffer != alloc->buffer)
        return;

    void* ptr = tensor->data;
    const size_t size = allocationSize (alloc, tensor);
    if (alloc->buffer->iface.free_tensor != nullptr)
        alloc->buffer->iface.free_tensor (alloc->buffer, tensor);

    ggml_allocr_free_block* blocks = alloc->free_blocks;
    for (int i = 0; i < alloc->n_free_blocks; ++i)
    {
        ggml_allocr_free_block& block = blocks[i];
        // The range starts where this block ends. With free blocks 0-256 and 512-768, releasing
        // 256-512 grows the first to 0-512, which then meets the second and becomes 0-768.
        if (bytes (block.addr) + block.size == ptr)
        {
            block.size += size;
            if (i < alloc->n_free_blocks - 1 && bytes (block.addr) + block.size == blocks[i + 1].addr)
            {
                block.size += blocks[i + 1].size;
                alloc->n_free_blocks -= 1;
                for (int j = i + 1; j < alloc->n_free_blocks; ++j)
                    blocks[j] = blocks[j + 1];
            }
            return;
        }
        if (bytes (ptr) + size == block.addr)
        {
            block.addr = ptr;
            block.size += size;
            if (i > 0 && bytes (blocks[i - 1].addr) + blocks[i - 1].size == block.addr)
            {
                blocks[i - 1].size += block.size;
                alloc->n_free_blocks -= 1;
                for (int j = i; j < alloc->n_free_blocks; ++j)
                    blocks[j] = blocks[j + 1];
            }
            return;
        }
    }

    // No free block touches the range, so it needs an entry of its own.
    GGML_ASSERT (alloc->n_free_blocks < MAX_FREE_BLOCKS && "out of free blocks");
    int insert = 0;
    // Keeps the list in ascending address order. Merging compares only list neighbours, and
    // allocation treats the last entry as the open end, so both depend on this order.
    while (insert < alloc->n_free_blocks && blocks[insert].addr < ptr)
        ++insert;
    for (int j = alloc->n_free_blocks; j > insert; --j)
        blocks[j] = blocks[j - 1];
    blocks[insert] = { ptr, size };
    alloc->n_free_blocks += 1;
}

size_t ggml_allocr_alloc_graph (ggml_allocr* alloc, ggml_cgraph* const graphs[2])
{
    // Drops the counts of the previous layout. The free list is not reset here: placement
    // continues from its present state.
    std::memset (alloc->hash_table, 0, sizeof (alloc->hash_table));
    for (int g = 0; g < 2; ++g)
        countUses (alloc, graphs[g]);
    for (int g = 0; g < 2; ++g)
        placeNodes (alloc, graphs[g]);
    return alloc->max_size;
}
