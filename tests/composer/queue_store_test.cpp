// The composer queue store on a real database file: checks of targets and texts, positions, the state
// transitions and their refusals, reordering, and the repair after a crash.
#include "composer/queue_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/db_open.h"
#include "support/temp_dir.h"

namespace zolt::composer {
namespace {

// Checks the queue's rules by calling the store functions directly on a new database for each
// fixture test. A message starts as pending, becomes delivering when composer_claim_head takes it,
// and ends as sent or failed through the mark functions; composer_release puts it back to pending,
// and a pending one can be cancelled instead. The tests walk these paths in order and also try
// steps from the wrong state, to see the refusal and that the row is unchanged. The helpers queue
// messages and read back states and positions, while the two plain tests cover the input checks,
// which need no database.
class QueueStoreTest : public ::testing::Test {
 protected:
  QueueStoreTest() : db(store::db_open(dir.path() + "/zolt.db").value()) {}

  std::int64_t queue(const std::string& target, const std::string& text, bool interrupt = false) {
    auto message = composer_queue_insert(db, target, text, interrupt);
    // Reported without stopping, since a function that returns a value cannot use ASSERT. The id 0
    // then stands for a failed insert.
    EXPECT_TRUE(message.has_value()) << (message ? "" : app_error_message(message.error()));
    return message ? message->id : 0;
  }

  // "id:position" of the target's pending messages in delivery order.
  std::string order(const std::string& target) {
    // Read with its own SQL so that the stored position numbers are visible, not just the order.
    // Two messages with ids 7 and 9 give "7:1 9:2 " with a space after the last one too, and a
    // target with nothing pending gives an empty string.
    auto select = db.prepare(
                        "SELECT id, position FROM composer_messages WHERE target = ?1 AND state = 'pending' ORDER BY "
                        "position, id")
                      .value();
    EXPECT_TRUE(select.bind(1, target).has_value());
    std::string out;
    while (select.step().value_or(false)) {
      out += std::to_string(select.int64(0).value()) + ":" + std::to_string(select.int64(1).value()) + " ";
    }
    return out;
  }

  std::string state_of(std::int64_t id) { return composer_message_get(db, id).value().state; }

  static std::string message_of(const AppError& error) { return app_error_message(error); }

  // Has to be declared before db: the constructor opens the database inside this directory, and
  // members are destroyed in reverse order, so the connection goes first.
  zolt::test::TempDir dir;
  store::Connection db;
};

TEST(ComposerChecks, TargetsOfOneToHundredSafeCharacters) {
  const std::string hundred(100, 'a');
  for (const std::string& good : {std::string("pane-1"), std::string("session_7"), std::string("A"), hundred}) {
    EXPECT_TRUE(validate_composer_target(good).has_value()) << good;
  }
  // These fail for being empty, one character over the hundred, or holding a space, a letter
  // outside ASCII or a slash. The refusal repeats the target as it was given.
  for (const std::string& bad :
       {std::string(), hundred + "a", std::string("pane 1"), std::string("caf\u00e9"), std::string("a/b")}) {
    const auto refused = validate_composer_target(bad);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_EQ(app_error_message(refused.error()), "invalid input: not a composer target: " + bad);
  }
}

TEST(ComposerChecks, MessagesAreNormalisedOrRefused) {
  struct Case {
    std::string text;
    std::string expected;  // the normalised text, or the refusal
    bool ok;
  };
  // Two texts at the limit of 12000 characters: this one takes one byte a character, while the é
  // in letters takes two in UTF-8, 24000 bytes in all. Both must pass and both must fail with one
  // more character, which shows that characters are counted and not bytes.
  const std::string two_byte(12000, 'x');
  std::string letters;
  for (int i = 0; i < 12000; ++i) letters += "\u00e9";
  // Line endings become \n, including a lone \r, and outer white space is trimmed, wide and
  // no-break spaces too. A tab is kept inside a text, but a text of only white space counts as
  // empty. The escape case matters most: ESC [201~ ends a bracketed paste, so a message holding it
  // could have its remainder read as typed keys.
  const std::vector<Case> cases = {
      {"  hello\r\n", "hello", true},
      {"a\rb", "a\nb", true},
      {"one\r\ntwo\tthree", "one\ntwo\tthree", true},
      {"\u3000wide space trimmed\u00a0", "wide space trimmed", true},
      {two_byte, two_byte, true},
      {letters, letters, true},
      {"   ", "the message is empty", false},
      {"\r\n\t", "the message is empty", false},
      {two_byte + "y", "the message is longer than 12000 characters", false},
      {letters + "\u00e9", "the message is longer than 12000 characters", false},
      {"ring \a bell", "the message contains control characters", false},
      {"paste end \x1b[201~ inside", "the message contains control characters", false},
      {"c1 \u0085 control", "the message contains control characters", false},
      {"del \x7f", "the message contains control characters", false},
  };
  for (const auto& c : cases) {
    const auto checked = validate_composer_message(c.text);
    if (c.ok) {
      ASSERT_TRUE(checked.has_value()) << c.text.substr(0, 40);
      EXPECT_EQ(*checked, c.expected);
    } else {
      ASSERT_FALSE(checked.has_value()) << c.text.substr(0, 40);
      EXPECT_EQ(app_error_message(checked.error()), "invalid input: " + c.expected);
    }
  }
}

TEST_F(QueueStoreTest, InsertAnswersTheMessageWithItsJsonForm) {
  const auto message = composer_queue_insert(db, "pane-1", "fix the tests", true).value();
  EXPECT_EQ(message.state, "pending");
  EXPECT_TRUE(message.interrupt);
  EXPECT_EQ(message.attempts, 0u);
  EXPECT_GT(message.created_ms, 0);
  const Json json = composer_message_to_json(message);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // The vector comparison fixes the order of the keys as well as their names. Fields without a
  // value yet, such as sentMs, are present as null and not left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "target", "text", "state", "interrupt", "createdMs", "sentMs",
                                            "sessionId", "engine", "attempts", "lastError", "lastAttemptMs"}));
  EXPECT_TRUE(json["sentMs"].is_null());
  EXPECT_TRUE(json["sessionId"].is_null());
  EXPECT_EQ(json["interrupt"], true);
  EXPECT_EQ(json["text"], "fix the tests");

  const auto missing = composer_message_get(db, 999);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(message_of(missing.error()), "not found: queued message 999");
}

TEST_F(QueueStoreTest, PositionsCountOnlyPendingMessagesOfTheTarget) {
  const auto a = queue("pane-1", "a");
  EXPECT_EQ(order("pane-1"), std::to_string(a) + ":1 ");
  queue("pane-2", "other pane");
  // The only pending message is sent: the next one starts at 1 again.
  ASSERT_TRUE(composer_claim_head(db, a, 3, std::string("claude")).value().has_value());
  ASSERT_TRUE(composer_mark_sent(db, a).has_value());
  const auto b = queue("pane-1", "b");
  const auto c = queue("pane-1", "c");
  // The sent message no longer counts and neither does the one in pane-2, so b gets 1 and c gets
  // 2. Counting sent messages as well would have given 2 and 3.
  EXPECT_EQ(order("pane-1"), std::to_string(b) + ":1 " + std::to_string(c) + ":2 ");
}

TEST_F(QueueStoreTest, MoveReordersAndRenumbers) {
  const auto a = queue("p", "a");
  const auto b = queue("p", "b");
  const auto c = queue("p", "c");
  // Builds the text that order gives when positions run from 1 without gaps, so {c, a, b} becomes
  // c:1 a:2 b:3. Comparing with it checks the renumbering along with the order.
  const auto ids = [&](std::vector<std::int64_t> v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) out += std::to_string(v[i]) + ":" + std::to_string(i + 1) + " ";
    return out;
  };
  ASSERT_TRUE(composer_move_to(db, c, 0).has_value());
  EXPECT_EQ(order("p"), ids({c, a, b}));
  // An index past the end is accepted and means the last place.
  ASSERT_TRUE(composer_move_to(db, c, 99).has_value());
  EXPECT_EQ(order("p"), ids({a, b, c}));
  // The index is the place the message ends up in, counted with the message itself taken out: a
  // leaves b, c and goes in at 1, giving b, a, c.
  ASSERT_TRUE(composer_move_to(db, a, 1).has_value());
  EXPECT_EQ(order("p"), ids({b, a, c}));
  // Index 0 makes it the next one the driver can claim; the old head can no longer be claimed.
  ASSERT_TRUE(composer_move_to(db, c, 0).has_value());
  EXPECT_FALSE(composer_claim_head(db, b, 1, std::nullopt).value().has_value());
  EXPECT_TRUE(composer_claim_head(db, c, 1, std::nullopt).value().has_value());

  // Claiming c made it delivering, and only pending messages can be moved, so the refusal names
  // the state it is in now.
  const auto moved = composer_move_to(db, c, 0);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(message_of(moved.error()), "message " + std::to_string(c) + " is already delivering");
  EXPECT_EQ(message_of(composer_move_to(db, 999, 0).error()), "not found: queued message 999");
}

TEST_F(QueueStoreTest, InsertAtFrontIsTheNextMessage) {
  const auto a = queue("p", "a");
  const auto b = queue("p", "b");
  const auto front = composer_queue_insert_front(db, "p", "correction", false).value();
  // The new message takes position 1 and the waiting ones shift up by one, keeping their order.
  EXPECT_EQ(order("p"), std::to_string(front.id) + ":1 " + std::to_string(a) + ":2 " + std::to_string(b) + ":3 ");
  EXPECT_EQ(composer_pending_list(db, "p").value().front().text, "correction");
}

TEST_F(QueueStoreTest, OnlyPendingMessagesCanBeEditedOrCancelled) {
  const auto a = queue("p", "a");
  ASSERT_TRUE(composer_pending_get(db, a).has_value());
  ASSERT_TRUE(composer_update_text(db, a, "changed").has_value());
  EXPECT_EQ(composer_message_get(db, a).value().text, "changed");

  // Claimed by the driver: editing and cancelling are refused, naming the state.
  ASSERT_TRUE(composer_claim_head(db, a, 4, std::nullopt).value().has_value());
  const auto cancelled = composer_cancel_pending(db, a);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::Conflict);
  EXPECT_EQ(message_of(cancelled.error()), "message " + std::to_string(a) + " is already delivering");
  // The call answers success here as well, unlike the cancel above. That the edit did not take
  // shows only in the text, which is still "changed".
  ASSERT_TRUE(composer_update_text(db, a, "too late").has_value());
  EXPECT_EQ(composer_message_get(db, a).value().text, "changed");

  const auto b = queue("p", "b");
  ASSERT_TRUE(composer_cancel_pending(db, b).has_value());
  EXPECT_EQ(state_of(b), "cancelled");
  // Cancelling twice is refused too, because the first call already took the message out of
  // pending.
  EXPECT_EQ(message_of(composer_cancel_pending(db, b).error()),
            "message " + std::to_string(b) + " is already cancelled");
}

TEST_F(QueueStoreTest, ClaimTakesOnlyTheHeadAndRecordsTheAttempt) {
  const auto a = queue("p", "a");
  const auto b = queue("p", "b");
  // b is pending, but a stands before it, so the claim finds nothing and leaves b as it was.
  EXPECT_FALSE(composer_claim_head(db, b, 5, std::nullopt).value().has_value());
  const auto claimed = composer_claim_head(db, a, 5, std::string("claude")).value();
  ASSERT_TRUE(claimed.has_value());
  EXPECT_EQ(claimed->state, "delivering");
  EXPECT_EQ(claimed->attempts, 1u);
  EXPECT_EQ(claimed->session_id, 5u);
  EXPECT_EQ(claimed->engine, "claude");
  EXPECT_TRUE(claimed->last_attempt_ms.has_value());
  // Claimed once: a second claim finds nothing.
  EXPECT_FALSE(composer_claim_head(db, a, 5, std::nullopt).value().has_value());

  // Released after a failure before typing: pending again with its attempts kept.
  EXPECT_TRUE(composer_release(db, a, "the agent is busy").value());
  const auto released = composer_message_get(db, a).value();
  EXPECT_EQ(released.state, "pending");
  EXPECT_EQ(released.attempts, 1u);
  EXPECT_EQ(released.last_error, "the agent is busy");
  EXPECT_FALSE(released.session_id.has_value());
  EXPECT_FALSE(released.engine.has_value());
  EXPECT_FALSE(composer_release(db, a, "again").value());
  // This claim succeeds although b is waiting, so a kept its place at the head through the
  // release. The count goes on from 1 to 2.
  EXPECT_EQ(composer_claim_head(db, a, 6, std::nullopt).value()->attempts, 2u);
}

TEST_F(QueueStoreTest, MarksChangeOnlyDeliveringMessages) {
  const auto a = queue("p", "a");
  // A message has to be claimed before it can be marked; the refusal names the state found, while
  // an unknown id is answered as not found.
  const auto not_delivering = composer_mark_sent(db, a);
  ASSERT_FALSE(not_delivering.has_value());
  EXPECT_EQ(message_of(not_delivering.error()), "message " + std::to_string(a) + " is pending, not being delivered");
  EXPECT_EQ(message_of(composer_mark_failed(db, 999, "x").error()), "not found: queued message 999");

  ASSERT_TRUE(composer_claim_head(db, a, 1, std::nullopt).value().has_value());
  ASSERT_TRUE(composer_mark_failed(db, a, "the screen changed").has_value());
  const auto failed = composer_message_get(db, a).value();
  EXPECT_EQ(failed.state, "failed");
  EXPECT_EQ(failed.last_error, "the screen changed");
  EXPECT_FALSE(failed.sent_ms.has_value());
  // Failed is final for the marks: a late success cannot turn the message into a sent one.
  EXPECT_EQ(message_of(composer_mark_sent(db, a).error()),
            "message " + std::to_string(a) + " is failed, not being delivered");

  // A message typed at once skips the queue: it is stored as delivering with its first attempt
  // already counted, and its attempt time equals its creation time. It never shows in the pending
  // list, so the driver cannot claim it, yet it is marked sent in the same way as a claimed one.
  const auto direct = composer_record_direct(db, "p", "typed at once", 9, std::nullopt).value();
  EXPECT_EQ(direct.state, "delivering");
  EXPECT_EQ(direct.attempts, 1u);
  EXPECT_EQ(direct.last_attempt_ms, direct.created_ms);
  EXPECT_TRUE(composer_pending_list(db, "p").value().empty());
  ASSERT_TRUE(composer_mark_sent(db, direct.id).has_value());
  const auto sent = composer_message_get(db, direct.id).value();
  EXPECT_EQ(sent.state, "sent");
  EXPECT_TRUE(sent.sent_ms.has_value());
  EXPECT_FALSE(sent.last_error.has_value());
}

TEST_F(QueueStoreTest, PauseSwitchDefaultsToRunning) {
  // Nothing was stored for this target, and that reads as not paused, not as an error.
  EXPECT_FALSE(composer_is_paused(db, "never").value());
  ASSERT_TRUE(composer_set_paused(db, "p", true).has_value());
  EXPECT_TRUE(composer_is_paused(db, "p").value());
  ASSERT_TRUE(composer_set_paused(db, "p", false).has_value());
  EXPECT_FALSE(composer_is_paused(db, "p").value());
}

TEST_F(QueueStoreTest, HistoryIsTheNewestOtherMessages) {
  for (int i = 0; i < 60; ++i) {
    const auto id = queue("p", "m" + std::to_string(i));
    ASSERT_TRUE(composer_cancel_pending(db, id).has_value());
  }
  queue("p", "still waiting");
  const auto history = composer_history(db, "p", 50).value();
  ASSERT_EQ(history.size(), 50u);
  // Equal update times put the larger id first.
  EXPECT_EQ(history.front().text, "m59");
  // With m0 to m59 cancelled and room for 50, the oldest one kept is m10. The message still
  // waiting takes up none of the places.
  EXPECT_EQ(history.back().text, "m10");
}

TEST_F(QueueStoreTest, MovingATargetsMessagesKeepsTheirOrderBehindTheOthers) {
  const auto a1 = queue("a", "a1");
  const auto a2 = queue("a", "a2");
  const auto b1 = queue("b", "b1");
  // b's message sits at position 3 after two moves away from it.
  ASSERT_TRUE(composer_move_to(db, b1, 0).has_value());
  // Position 3 is written by hand to leave a gap, with one message in b. The moved ones must then
  // follow the largest position, 3 + 1 = 4 and 3 + 2 = 5; numbering by the count of messages would
  // give 2 and 3.
  auto bump = db.prepare("UPDATE composer_messages SET position = 3 WHERE id = ?1").value();
  ASSERT_TRUE(bump.bind(1, b1).has_value());
  ASSERT_TRUE(bump.run().has_value());
  ASSERT_TRUE(composer_move_pending_target(db, "a", "b").has_value());
  EXPECT_EQ(order("b"), std::to_string(b1) + ":3 " + std::to_string(a1) + ":4 " + std::to_string(a2) + ":5 ");
  EXPECT_EQ(order("a"), "");
}

TEST_F(QueueStoreTest, CrashRepairFailsInterruptedDeliveriesAndPausesWaitingQueues) {
  const auto typing = queue("a", "being typed");
  queue("a", "waiting behind it");
  const auto done = queue("c", "done");
  // Target a now has a delivery cut short and a message waiting behind it, while c is about to
  // have its only message finished. The repair must tell the two apart: it fails the first
  // delivery and pauses a, and leaves c alone.
  ASSERT_TRUE(composer_claim_head(db, typing, 1, std::nullopt).value().has_value());
  ASSERT_TRUE(composer_claim_head(db, done, 1, std::nullopt).value().has_value());
  ASSERT_TRUE(composer_mark_sent(db, done).has_value());

  ASSERT_TRUE(composer_repair_after_crash(db).has_value());
  const auto failed = composer_message_get(db, typing).value();
  EXPECT_EQ(failed.state, "failed");
  EXPECT_EQ(failed.last_error, std::string(kStoppedWhileTyping));
  EXPECT_EQ(state_of(done), "sent");
  EXPECT_TRUE(composer_is_paused(db, "a").value());
  EXPECT_FALSE(composer_is_paused(db, "c").value());
}

TEST_F(QueueStoreTest, AFailedReorderChangesNoPosition) {
  const auto a = queue("p", "a");
  const auto b = queue("p", "b");
  const std::string before = order("p");
  // A trigger makes the second renumbering statement fail half way through the reorder.
  ASSERT_TRUE(db.exec_script("CREATE TRIGGER refuse BEFORE UPDATE OF position ON composer_messages "
                             "WHEN NEW.id = " +
                             std::to_string(a) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .has_value());
  const auto moved = composer_move_to(db, b, 0);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().kind(), ErrorKind::Db);
  EXPECT_EQ(order("p"), before);
  // A transaction left open would make the next BEGIN on this connection fail, so the failed move
  // has to close its own.
  EXPECT_FALSE(db.in_transaction());
}

}  // namespace
}  // namespace zolt::composer
