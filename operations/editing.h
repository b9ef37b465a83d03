// What Modify, Cost_handleway and Query share: choosing a record by its number, and retyping
// some of its fields in passes.
#pragma once

#include "records/change_op.h"
#include "register/register.h"
#include "records/node.h"

#include <cstddef>
#include <string>

// Capacity of the work buffer a search key is read into, terminator included.
constexpr std::size_t key_capacity = 20;

// Writes prompt, reads a device number and returns the first record carrying it. When none
// does, writes the not-found notice and returns null; at the end of input returns null too.
node* ask_record(record_list* head, const char* prompt);

// One field a pass retypes, and its prompt: %s in it shows the field's current value.
struct field_prompt {
    const char* text;
    field retyped;
};

// What a pass over a record is: the prompts it asks, the notice of its success, the kind of change.
struct pass_kind {
    const char* question;  // asked before each pass
    const field_prompt* prompts;
    std::size_t prompt_count;
    const char* done;
    change_op op;
};

// Asks the question before each pass and returns when the answer is 0 (or input ends). Any other
// integer starts a pass: each field of the prompts retyped in order, then the pass committed and
// its done notice written as a line (the save-failure notice instead when the commit failed).
// A pass cut short (the end of input, or a signal that ends the run, before its last field) is
// not committed: the record is put back as it was before the pass.
// found is one of head's records; the passes change it, or the copy that takes its place, and
// commit each to the_register.
// When another user changed the device first, or the database's connection was lost, the pass
// is not saved and the editing ends; when another user removed it, a pass that starts says so
// before any field is typed, and the editing ends.
void edit_in_passes(held_register& the_register, record_list* head, node& found, const pass_kind& pass);

// The notice that a change could not be saved: %s is the reason.
constexpr const char* save_failed_notice = "\n\t\t>>>>>>>>>>提示:数据保存失败(%s),请检查后重试!<<<<<<<<<<";
// The notice that a change could not be saved nor put back: %s is the reason. The dialogue ends.
constexpr const char* left_to_next_start_notice =
    "\n\t\t>>>>>>>>>>提示:数据保存失败(%s),且无法撤销,下次启动时将完成本次修改,程序已退出!<<<<<<<<<<";

// Writes what the user must hear of a commit besides the operation's own notice, whichever store
// made it: that the journal was gone and a new one was started; that a change kept by an earlier
// failed commit was refused, its device changed by another program; and why this one was not
// saved (it failed, and why, and whether the next start completes it; another user or program
// changed the device first). A lost connection the menu says. The one place where a failed or
// refused change becomes a notice.
void tell_commit(const commit_outcome& outcome);

// Commits c to the_register and tells what tell_commit tells of it. Returns how the commit ended.
commit_result commit_and_tell(held_register& the_register, const change& c);
