// The register's past, read back from its journal: which transactions happened, which of their
// records a history shows, and the register as it stood at a moment, rebuilt from the data file
// as it is now by taking later transactions back. Nothing here writes.
#pragma once

#include "records/history_filter.h"
#include "records/past.h"
#include "stores/data_file/journal.h"
#include "stores/data_file/journaled_file.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// The transactions that happened, in journal order, as a read-only start read and settled them:
// those marked done, and a last one cut short that the start completes; and in their places the
// damaged entries, which may have been any transaction. A data file changed from outside since
// the journal's last transaction adds an outside one at the end, as the next commit will record
// it (its user unknown, its time when the change was found).
std::vector<journal_transaction> what_happened(const journaled_file& f);

// The happened transactions as a history shows them, in the same order. An outside transaction
// has no record of its own: its sizes are its states' before and after.
std::vector<past_change> shown_changes(const std::vector<journal_transaction>& happened);

// Hands to show, in journal order, each record (its change as shown_changes gives it) of the happened transactions
// between since and until; by number, only those of a position that bore the number (before or after any transaction of
// the journal, so that a device's history goes on across a change of its number) and every outside transaction and
// damaged entry, which may have changed any device. A damaged entry is shown when the window meets the time between the
// transactions on its sides. Returns false with the reason when the journal cannot be read.
bool each_history_entry(journaled_file& f, const std::vector<journal_transaction>& happened,
                        const history_filter& filter, const std::function<void(const history_entry&)>& show,
                        std::string& reason);

// Checks the moment against the happened transactions; earliest is then the first moment that
// can be shown (after the first transaction, the last outside change and the last damaged entry).
as_of_check check_as_of(const std::vector<journal_transaction>& happened, std::int64_t moment, std::int64_t& earliest);

// Hands each whole record of the register as it stood at moment (every transaction at or before
// it done, none after) to take, in order, until take returns false: the data file as reads see
// it, with each position a later transaction touched put back as the first of them found it.
// The moment must be showable. Returns false with the reason when the data file or the journal
// cannot be read, or the journal lacks a record the rebuild needs.
bool each_record_as_of(journaled_file& f, const std::vector<journal_transaction>& happened, std::int64_t moment,
                       const std::function<bool(const node& record)>& take, std::string& reason);
