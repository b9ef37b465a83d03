// Checking that the journal and the data file agree.
#include "stores/data_file/journal_check.h"

namespace {

bool same_state(const register_state& a, const register_state& b)
{
    return a.size == b.size && a.sum == b.sum;
}

checked_change named(const journal_transaction& t)
{
    return {t.seq, t.time};
}

}  // namespace

// Needs f opened with may_write false: open_journaled fills transactions only then.
register_check check_journal(const journaled_file& f)
{
    register_check check;
    check.history_found = f.journal_read;
    check.history_place = f.journal_path;
    if (!f.journal_read)
        return check;
    // Across a damaged entry nothing can be compared: what it was is not known.
    const journal_transaction* previous = nullptr;
    if (f.journal_header_damaged)
        check.damaged.push_back(first_line_damage);
    for (const journal_transaction& t : f.transactions) {
        if (t.status == transaction_status::damaged) {
            check.damaged.push_back(t.damage);
            previous = nullptr;
            continue;
        }
        // Skipped without clearing previous: with 1 done, 2 undone and 3 done, 3 is compared with
        // what 1 left.
        if (t.status != transaction_status::done)
            continue;
        ++check.changes;
        if (t.op == change_op::outside)
            ++check.outside;
        // A recorded outside change starts from the remembered state, so it follows on here; a
        // pair is listed when, say, one left size 200 and the next found 100.
        if (previous != nullptr && !same_state(previous->after, t.before))
            check.unfollowed.push_back({named(*previous), named(t)});
        previous = &t;
        check.any_change = true;
        check.last = named(t);
    }
    // Found by take_current against the last done transaction's state, so it concerns the file
    // after the whole history, not a gap within it.
    check.outside_change = f.outside_pending;
    check.outside_seen = f.outside_seen;
    check.torn = f.journal_torn;
    return check;
}
