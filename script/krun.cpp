/*
 * Runs the tasks of a linked script on fixed arena pools. Stack pages and task records come from
 * two page heaps whose free pages are linked through their first words. Wait-list levels share the
 * task pool, one per wake tick, sorted by due time, each holding a FIFO of tasks. queue_task and
 * start_task insert tasks and run_tick pops and runs the due ones. Killing a task points its
 * instruction pointer and saved returns at K_DIECODE, and reclaim_dead_tasks forces those tasks to
 * run when the pool runs out. Links read from the arena are checked as they are taken, through
 * WaitWalk or a heap or page test, since scripts can write there.
 */
#include "script/krun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/kassert.h"
#include "script/cellheap.h"
#include "script/kcontext.h"
#include "script/kinst.h"
#include "script/klabels.h"

namespace {

int32_t due_in(const kcontext_t* c, uint32_t level)
{
    // The wake tick minus the current tick as a signed 32-bit difference, which stays right across
    // wrap: tick 0xFFFFFFFE and a level tick of 1 give 3.
    return static_cast<int32_t>(c->arena.word(level + LEVEL_TICK) - static_cast<uint32_t>(c->tick));
}

const char* heap_name(const kcontext_t* c, const kpageheap_t* ph)
{
    return ph == &c->taskpool ? "task pool" : "stack page list";
}

} // namespace

void WaitWalk::fail()
{
    // A fatal walk stops the run through k_broken; a non-fatal one only records broken.
    if (fatal_) {
        k_broken(c, "wait list");
    }
    broken = true;
}

bool wait_list_intact(kcontext_t* c)
{
    // The walk is non-fatal, so a damaged link makes the result false instead of stopping the run.
    WaitWalk walk(c, false);
    for (uint32_t level = walk.check(c->waitlist); level != 0; level = walk.next(level + LEVEL_NEXT)) {
        for (uint32_t t = walk.next(level + LEVEL_FIRST); t != 0;) {
            t = walk.next(t + TASK_NEXT);
        }
    }
    return !walk.broken;
}

void pageheap_shape(kpageheap_t* ph)
{
    // Rounded up to a multiple of 4, so 10 becomes 12.
    ph->pagesize = (ph->pagesize + 3) & ~3u;
    K_ASSERT(ph->address != 0 && ph->size != 0 && ph->pagesize != 0);
    K_ASSERT(ph->size >= ph->pagesize && ph->pagesize >= 4);
    const uint32_t count = ph->size / ph->pagesize;
    // The size is trimmed to whole pages.
    ph->size = count * ph->pagesize;
    ph->page_count = count;
    // m = ceil(2^64 / pagesize): pagesize divides a 32-bit offset n exactly
    // when n * m mod 2^64 < m, and page i's offset then maps to i * e, with e =
    // pagesize * m - 2^64 below the page size; every such product of a page
    // lies below count * e, and every other offset's at or above m, which is
    // at least 2^32 and so above count * e. A power of two leaves e = 0: then
    // m + 1 maps a multiple to itself and anything else still to m or above.
    const uint64_t d = ph->pagesize;
    // Example: pagesize 12 gives m = ceil(2^64 / 12) and e = 8, so page_bound is 8 * count;
    // pagesize 16 gives e = 0, a multiplier of 2^60 + 1 and page_bound equal to the heap size.
    const uint64_t m = ~uint64_t{0} / d + 1;
    const uint64_t e = d * m;  // mod 2^64
    if (e != 0) {
        ph->page_multiplier = m;
        ph->page_bound = uint64_t{count} * e;
    } else {
        ph->page_multiplier = m + 1;
        ph->page_bound = ph->size;
    }
}

void pageheap_init(const kcontext_t* c, kpageheap_t* ph)
{
    pageheap_shape(ph);
    const uint32_t count = ph->page_count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t page = ph->address + i * ph->pagesize;
        // Each page's first word links to the next and the last to 0, so the free list starts in
        // address order.
        c->arena.set_word(page, i + 1 < count ? page + ph->pagesize : 0);
    }
    ph->free = ph->address;
}

uint32_t pageheap_alloc(kcontext_t* c, kpageheap_t* ph)
{
    const uint32_t page = ph->free;
    if (page != 0) {
        // The link lies in a free page or record, where scripts can write.
        const uint32_t next = c->arena.word(page);
        // A next link outside this heap's pages stops the run instead of handing out arbitrary
        // memory; 0 ends the list and leaves the heap empty.
        if (next != 0 && !ph->holds_page(next)) {
            k_broken(c, heap_name(c, ph));
        }
        ph->free = next;
    }
    return page;
}

void pageheap_free(const kcontext_t* c, kpageheap_t* ph, uint32_t page)
{
    // Pushes on the front, so the page freed last is handed out first.
    K_ASSERT(ph->holds_page(page));
    c->arena.set_word(page, ph->free);
    ph->free = page;
}

int K_AllocResources(kcontext_t* c, const kinit_t* init)
{
    static const kinit_t defaults = {KINIT_DEFAULT_TASKS, KINIT_DEFAULT_STACKS, KINIT_DEFAULT_HEAP};
    // A null init takes the defaults.
    if (init == nullptr) {
        init = &defaults;
    }
    K_ASSERT(c != nullptr && init->reqtasks != 0 && init->reqstacks != 0);
    // Written whole, not checked: no script may write it, but nothing here should rest on that.
    c->arena.set_word(K_DIECODE, 0);
    c->arena.at(K_DIECODE, 5)[4] = INST_RET;
    c->waitlist = 0;

    const uint64_t pagesize = stack_page_bytes(c->maxframesize);
    // One arena block holds the stack pages and then the task records; the sizes are summed in 64
    // bits and checked against the arena size before the cast.
    const uint64_t stacks = pagesize * init->reqstacks;
    const uint64_t total = stacks + static_cast<uint64_t>(init->reqtasks) * TASK_BYTES;
    const uint32_t block = total < c->arena.size() ? c->arena.alloc(static_cast<uint32_t>(total)) : 0;
    if (block == 0) {
        K_FreeResources(c);
        return 0;
    }
    c->resources = block;
    // After pageheap_init both heaps have their page counts, multipliers and free lists; each page
    // of the task pool is a single record of TASK_BYTES.
    c->stackheap = {0, static_cast<uint32_t>(pagesize), block, static_cast<uint32_t>(stacks), 0, 0, 0};
    c->taskpool = {0, TASK_BYTES, static_cast<uint32_t>(block + stacks), init->reqtasks * TASK_BYTES, 0, 0, 0};
    pageheap_init(c, &c->stackheap);
    pageheap_init(c, &c->taskpool);
    // The decode windows are fitted only after both heaps have their final shape.
    kdecode_fit_windows(c);
    c->objectheap = cellheap_create(c->arena, init->heapsize, c->minobjsize, c->maxobjsize);
    // Any failure frees what was taken, leaving the context as K_FreeResources does.
    if (c->objectheap == 0) {
        K_FreeResources(c);
        return 0;
    }
    // reqtasks and heapsize are stored only on success.
    c->reqtasks = init->reqtasks;
    c->heapsize = init->heapsize;
    return 1;
}

void K_FreeResources(kcontext_t* c)
{
    // Arena space comes back with the link (K_Unlink); here the run-time lets go of it.
    if (c->objectheap != 0) {
        cellheap_destroy(c->arena, c->objectheap);
    }
    c->objectheap = 0;
    c->resources = 0;
    c->waitlist = 0;
    c->stackheap = {};
    c->taskpool = {};
}

void K_ResetResources(kcontext_t* c)
{
    // Re-linking both free lists forgets every task and stack page at once, so the wait list is
    // cleared as well; a damaged object heap stops the run.
    pageheap_init(c, &c->stackheap);
    pageheap_init(c, &c->taskpool);
    bool broken = false;
    cellheap_reset(c->arena, c->objectheap, &broken);
    if (broken) {
        k_broken(c, "object heap");
    }
    c->waitlist = 0;
}

uint32_t alloc_task_record(kcontext_t* c)
{
    uint32_t t = pageheap_alloc(c, &c->taskpool);
    // When the pool is empty, dead tasks are run to give their records back before one retry, and
    // a second failure ends the run through krun_fail.
    if (t == 0) {
        reclaim_dead_tasks(c);
        t = pageheap_alloc(c, &c->taskpool);
    }
    if (t == 0) {
        krun_fail(c, "full task table");
    }
    return t;
}

void free_task_record(kcontext_t* c, uint32_t record)
{
    pageheap_free(c, &c->taskpool, record);
}

uint32_t new_task(kcontext_t* c, uint32_t function)
{
    const uint32_t t = alloc_task_record(c);
    const KArena& a = c->arena;
    // Every field is zeroed except IP, so a new record keeps nothing from the one freed before it.
    a.set_word(t + TASK_NEXT, 0);
    a.set_word(t + TASK_STACKPAGE, 0);
    a.set_word(t + TASK_IP, function);
    a.set_word(t + TASK_SP, 0);
    a.set_word(t + TASK_ARGS, 0);
    a.set_word(t + TASK_FP, 0);
    a.set_word(t + TASK_ARG, 0);
    return t;
}

uint32_t start_task(kcontext_t* c, uint32_t function, uint32_t arg, int32_t delay)
{
    K_ASSERT(function != 0);
    const uint32_t t = new_task(c, function);
    c->arena.set_word(t + TASK_ARG, arg);
    // TASK_ARGS points at the record's own TASK_ARG word, which holds the single argument.
    c->arena.set_word(t + TASK_ARGS, t + TASK_ARG);
    queue_task(c, t, delay);
    return t;
}

void queue_task(kcontext_t* c, uint32_t task, int32_t delay)
{
    const KArena& a = c->arena;
    // The wake tick wraps through unsigned arithmetic.
    const uint32_t wake = static_cast<uint32_t>(c->tick) + static_cast<uint32_t>(delay);
    a.set_word(task + TASK_NEXT, 0);
    // The spare level record is taken before the walk, because taking it may run
    // reclaim_dead_tasks, which rewrites the wait list and would leave prev and level invalid. The
    // spare is given back when the task joins an existing level.
    const uint32_t spare = alloc_task_record(c);
    WaitWalk walk(c);
    uint32_t prev = 0;
    uint32_t level = walk.check(c->waitlist);
    while (level != 0) {
        const int32_t d = due_in(c, level);
        // Levels are sorted by due time, and a task with an equal due time is appended at
        // LEVEL_LAST. Example: at tick 100 with levels due at 103 and 110 and delay 5, 3 is passed
        // and 10 is larger, so a new level due at 105 goes between them.
        if (d == delay) {
            const uint32_t last = walk.next(level + LEVEL_LAST);
            if (last == 0) {
                k_broken(c, "wait list");
            }
            a.set_word(last + TASK_NEXT, task);
            a.set_word(level + LEVEL_LAST, task);
            free_task_record(c, spare);
            return;
        }
        if (d > delay) {
            break;
        }
        prev = level;
        level = walk.next(level + LEVEL_NEXT);
    }
    a.set_word(spare + LEVEL_NEXT, level);
    a.set_word(spare + LEVEL_TICK, wake);
    a.set_word(spare + LEVEL_FIRST, task);
    a.set_word(spare + LEVEL_LAST, task);
    // With prev 0 the new level becomes the head.
    if (prev == 0) {
        c->waitlist = spare;
    } else {
        a.set_word(prev + LEVEL_NEXT, spare);
    }
}

void run_tick(kcontext_t* c)
{
    const KArena& a = c->arena;
    while (c->waitlist != 0) {
        // Each step takes the first task of the first level: the links are
        // checked one at a time, as they are taken.
        WaitWalk walk(c);
        const uint32_t level = walk.check(c->waitlist);
        // Levels due at or before now are run; the first level still in the future ends the tick.
        if (due_in(c, level) > 0) {
            break;
        }
        const uint32_t t = walk.next(level + LEVEL_FIRST);
        if (t == 0) {
            k_broken(c, "wait list");
        }
        const uint32_t next = walk.next(t + TASK_NEXT);
        a.set_word(level + LEVEL_FIRST, next);
        // An emptied level is unlinked and freed before its last task runs, so that task can queue
        // again using the freed record.
        if (next == 0) {
            c->waitlist = walk.next(level + LEVEL_NEXT);
            free_task_record(c, level);
        }
        run_task(c, t);
    }
    // The tick advances by one after the due tasks, wrapping through unsigned.
    c->tick = static_cast<int32_t>(static_cast<uint32_t>(c->tick) + 1);
}

int32_t skip_idle_ticks(kcontext_t* c)
{
    // Moves the tick to the first level's wake tick and returns the number of ticks skipped; it
    // returns 0 when the list is empty or the first level is already due.
    if (c->waitlist == 0) {
        return 0;
    }
    WaitWalk walk(c);
    const uint32_t level = walk.check(c->waitlist);
    const int32_t d = due_in(c, level);
    if (d <= 0) {
        return 0;
    }
    c->tick = static_cast<int32_t>(c->arena.word(level + LEVEL_TICK));
    return d;
}

bool task_is_waiting(kcontext_t* c, uint32_t task)
{
    // A handle outside the task pool is refused before the walk.
    if (!in_pool(c, task)) {
        return false;
    }
    WaitWalk walk(c);
    for (uint32_t level = walk.check(c->waitlist); level != 0; level = walk.next(level + LEVEL_NEXT)) {
        for (uint32_t t = walk.next(level + LEVEL_FIRST); t != 0; t = walk.next(t + TASK_NEXT)) {
            if (t == task) {
                return true;
            }
        }
    }
    return false;
}

namespace {

// Points the task and every frame it would return through at K_DieCode. The
// frames lie on stack pages, where the task itself may have written.
void mark_dead(kcontext_t* c, uint32_t task)
{
    const KArena& a = c->arena;
    const kpageheap_t& stacks = c->stackheap;
    a.set_word(task + TASK_IP, K_DIECODE);
    // left allows one more than the number of frames that fit in the stack heap, so a looping
    // chain ends in k_broken.
    uint64_t left = stacks.size / FRAME_BYTES + 1;
    uint32_t pw = task + TASK_STACKPAGE;
    for (uint32_t page = a.word(pw); page != 0; page = a.word(pw)) {
        // The frame pointer is read at the same distance past the page word, both in the task
        // record and in each frame.
        const uint32_t frame = a.word(pw + (TASK_FP - TASK_STACKPAGE));
        // The page must be a stack page and the frame must fit whole within it.
        if (!is_stack_page(c, page) || frame < page || frame - page > stacks.pagesize - FRAME_BYTES || left-- == 0) {
            k_broken(c, "frame");
        }
        a.set_word(frame + FRAME_RET, K_DIECODE);
        pw = frame + FRAME_PAGE;
    }
}

} // namespace

void kill_task(kcontext_t* c, uint32_t task)
{
    // Only a queued task has a record to mark; a stale or made-up handle would
    // otherwise overwrite a free record, a level or arbitrary script memory.
    if (!task_is_waiting(c, task)) {
        kio_printf(c, KFD_STDERR, "KRun: %s!\n",
                   pline_format("kill of 0x%08x, which is no waiting task, at %s", task,
                                format_address(c, c->running_ip)));
        return;
    }
    mark_dead(c, task);
}

uint32_t kill_tasks_with_arg(kcontext_t* c, uint32_t arg)
{
    // Tasks are only marked; they stay queued until they run or are reclaimed. Returns the number
    // marked.
    const KArena& a = c->arena;
    uint32_t killed = 0;
    WaitWalk walk(c);
    for (uint32_t level = walk.check(c->waitlist); level != 0; level = walk.next(level + LEVEL_NEXT)) {
        for (uint32_t t = walk.next(level + LEVEL_FIRST); t != 0; t = walk.next(t + TASK_NEXT)) {
            if (a.word(t + TASK_ARG) == arg) {
                mark_dead(c, t);
                ++killed;
            }
        }
    }
    return killed;
}

void reclaim_dead_tasks(kcontext_t* c)
{
    const KArena& a = c->arena;
    // Links are read before the dead tasks run: running one gives its record back.
    WaitWalk walk(c);
    uint32_t prev_level = 0;
    uint32_t level = walk.check(c->waitlist);
    while (level != 0) {
        const uint32_t next_level = walk.next(level + LEVEL_NEXT);
        uint32_t kept_last = 0;
        uint32_t t = walk.next(level + LEVEL_FIRST);
        while (t != 0) {
            const uint32_t next = walk.next(t + TASK_NEXT);
            // A dead task is unlinked before it runs, and kept_last tracks the last live task for
            // relinking.
            if (a.word(t + TASK_IP) == K_DIECODE) {
                if (kept_last == 0) {
                    a.set_word(level + LEVEL_FIRST, next);
                } else {
                    a.set_word(kept_last + TASK_NEXT, next);
                }
                run_task(c, t);
            } else {
                kept_last = t;
            }
            t = next;
        }
        // An emptied level is unlinked and freed; otherwise LEVEL_LAST is set to the last kept
        // task, since the old last task may be gone.
        if (a.word(level + LEVEL_FIRST) == 0) {
            if (prev_level == 0) {
                c->waitlist = next_level;
            } else {
                a.set_word(prev_level + LEVEL_NEXT, next_level);
            }
            free_task_record(c, level);
        } else {
            a.set_word(level + LEVEL_LAST, kept_last);
            prev_level = level;
        }
        level = next_level;
    }
}

bool call_address(kcontext_t* c, uint32_t function, std::span<const uint32_t> args)
{
    const uint64_t bytes = static_cast<uint64_t>(args.size()) * 4;
    // The arguments must take less than one page; no arguments at all is allowed.
    if (bytes >= c->stackheap.pagesize) {
        kio_printf(c, KFD_STDERR, "KRun: %s!\n",
                   pline_format("%u argument bytes for %s do not fit a stack page", static_cast<uint32_t>(bytes),
                                format_address(c, function)));
        return false;
    }
    const uint32_t page = pageheap_alloc(c, &c->stackheap);
    if (page == 0) {
        krun_fail(c, "full stack table");
    }
    // The arguments sit at the end of the page: a page size of 256 with 3 arguments puts them at
    // page + 244.
    const uint32_t argaddr = page + c->stackheap.pagesize - static_cast<uint32_t>(bytes);
    for (size_t i = 0; i < args.size(); ++i) {
        c->arena.set_word(argaddr + static_cast<uint32_t>(i) * 4, args[i]);
    }
    const uint32_t t = new_task(c, function);
    // The arguments stand as the caller's sp of the outermost frame; its
    // return gives the argument page back.
    c->arena.set_word(t + TASK_SP, argaddr);
    c->arena.set_word(t + TASK_ARGS, argaddr);
    // The task runs at once instead of being queued.
    run_task(c, t);
    return true;
}

namespace {

// Calls the function with first as argument 1, then the others.
bool call_with_first(kcontext_t* c, uint32_t function, uint32_t first, std::span<const uint32_t> args)
{
    constexpr size_t ARGS_MAX = 64;
    uint32_t all[ARGS_MAX];
    // Up to 63 caller arguments fit beside first; more returns false without any call.
    if (args.size() + 1 > ARGS_MAX) {
        return false;
    }
    all[0] = first;
    std::copy(args.begin(), args.end(), all + 1);
    return call_address(c, function, std::span<const uint32_t>(all, args.size() + 1));
}

} // namespace

bool call_method(kcontext_t* c, uint32_t offset, uint32_t object, std::span<const uint32_t> args)
{
    // The word 4 bytes before the object holds its table address, and offset selects the entry
    // within that table.
    const uint32_t table = k_load32(c, object - 4);
    return call_with_first(c, k_load32(c, table + offset), object, args);
}

bool call_table_entry(kcontext_t* c, uint32_t offset, uint32_t table, std::span<const uint32_t> args)
{
    // The table itself is passed as argument 1.
    return call_with_first(c, k_load32(c, table + offset), table, args);
}

const char* format_address(kcontext_t* c, uint32_t address)
{
    const char* name = "?";
    uint32_t distance = address;
    // Without labels, or for address 0, the name stays "?" and the distance is the address itself,
    // as in "0x00000000 (?+0)".
    if (c->labels != nullptr && address != 0) {
        distance = labels_nearest(c->labels, address, &name);
    }
    return pline_format("0x%08x (%s+%u)", address, name, distance);
}

std::atomic<int> krun_stop_signal{0};

void krun_ask_stop(int signal)
{
    krun_stop_signal.store(signal);
}

bool krun_stop_pending()
{
    return krun_stop_signal.load() != 0;
}

bool krun_take_back_stop()
{
    // Clears a pending stop and reports whether there was one.
    return krun_stop_signal.exchange(0) != 0;
}

void krun_stop_here(kcontext_t* c, uint32_t op_ip)
{
    // The exchange takes the signal once, so only one caller acts on it.
    const int signal = krun_stop_signal.exchange(0);
    if (signal == 0) {
        return;
    }
    c->running_ip = op_ip;
    // The stop is reported only when an output hook is set.
    if (c->io.puts != nullptr) {
        kio_printf(c, KFD_STDERR, "KRun: %s!\n",
                   pline_format("stopped by signal %d at %s", signal, format_address(c, op_ip)));
    }
    // At once: no exit hooks, which would shut down around a task that is still running.
    std::fflush(nullptr);
    // The exit status is 128 plus the signal number.
    std::_Exit(128 + signal);
}
