// Choosing a record by number and retyping its fields.
#include "operations/editing.h"

#include "register/register.h"
#include "ui/console.h"
#include "ui/reasons.h"
#include "ui/text.h"

#include <cstring>
#include <string>

namespace {

// Asks question until the answer is an integer. Returns false when it is 0 or input ended.
bool wants_another_pass(const char* question)
{
    for (;;) {
        write_text(gbk(question));
        long long answer = 0;
        switch (read_integer(answer)) {
        case integer_read::number:
            return answer != 0;
        case integer_read::not_a_number:
            continue;
        case integer_read::ended:
            return false;
        }
    }
}

// Commits the pass that made record of before. A pass that changed no byte is no change. Says
// why when the commit failed (the change is then kept for the next one) or when another user
// changed the device first (the record then holds their values); a lost connection the menu says.
commit_result commit_pass(held_register& the_register, record_list* head, const node& before, const node& record,
                          change_op op)
{
    if (std::memcmp(&before, &record, record_size) == 0)
        return commit_result::committed;
    return commit_and_tell(the_register, {op, {{position_of(head, &record), record, true, before}}});
}

}  // namespace

node* ask_record(record_list* head, const char* prompt)
{
    std::string key;
    if (!ask_token(gbk(prompt), key, key_capacity))
        return nullptr;
    node* record = find_by_number(head, key);
    if (record == nullptr)
        write_line(gbk("\n\t\t>>>>>>>>>>提示:你要修改的信息不存在!<<<<<<<<<<"));
    return record;
}

void tell_commit(const commit_outcome& outcome)
{
    const char* const changed_outside_notice = "\n\t\t>>>>>>>>>>提示:该设备已被其他程序修改,本次修改未保存!<<<<<<<<<<";
    if (outcome.found.journal_started_again)
        write_line(gbk("\n\t\t>>>>>>>>>>提示:日志文件已不在原处,已新建日志,此前的历史不在其中!<<<<<<<<<<"));
    for (std::size_t refused = outcome.found.kept_refused; refused > 0; --refused)
        write_line(gbk(changed_outside_notice));
    switch (outcome.result) {
    case commit_result::committed:
    case commit_result::lost:  // the menu says so, and ends the run
        return;
    case commit_result::failed:
        write_line(format_text(save_failed_notice, {reason_words_gbk(outcome.reason)}));
        return;
    case commit_result::left_to_next_start:
        write_line(format_text(left_to_next_start_notice, {reason_words_gbk(outcome.reason)}));
        return;
    case commit_result::conflict:
        write_line(gbk("\n\t\t>>>>>>>>>>提示:该设备已被其他用户修改,本次修改未保存!<<<<<<<<<<"));
        return;
    case commit_result::changed_outside:
        write_line(gbk(changed_outside_notice));
        return;
    }
}

commit_result commit_and_tell(held_register& the_register, const change& c)
{
    commit_outcome outcome = commit_change(the_register, c);
    tell_commit(outcome);
    return outcome.result;
}

void edit_in_passes(held_register& the_register, record_list* head, node& found, const pass_kind& pass)
{
    // A record read where it lies in the data file's map is changed in a copy of its own.
    node* own = writable_record(head, &found);
    if (own == nullptr) {
        write_line(gbk("\n\t\t>>>>>>>>>>提示:内存不足,无法修改记录!<<<<<<<<<<"));
        return;
    }
    node& record = *own;
    while (wants_another_pass(pass.question)) {
        failure lost;
        if (register_standing(the_register, lost) != commit_standing::going)
            return;  // the register was lost after the last pass: the menu says so
        if (record_removed(the_register, position_of(head, &record))) {
            write_line(gbk("\n\t\t>>>>>>>>>>提示:该设备已被其他用户删除,无法修改!<<<<<<<<<<"));
            return;
        }
        node before = record;
        for (std::size_t i = 0; i < pass.prompt_count; ++i) {
            const field_prompt& p = pass.prompts[i];
            std::string kept;
            std::string_view shown = showable(field_text(record, p.retyped), kept).text;
            if (!ask_field(format_text(p.text, {shown}), record, p.retyped)) {
                // Input ended, or a signal ended the run, before the pass did: a pass is whole or
                // nothing, so the device keeps what it had before it, as a device half entered
                // is not added.
                record = before;
                return;
            }
        }
        commit_result result = commit_pass(the_register, head, before, record, pass.op);
        if (result == commit_result::committed)
            write_line(gbk(pass.done));
        else if (result != commit_result::failed)
            return;  // the device moved on under this pass, or the register is gone or stopped
    }
}
