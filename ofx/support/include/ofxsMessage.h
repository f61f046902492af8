#pragma once
// Host message types and replies.

namespace OFX {
namespace Message {

enum MessageTypeEnum {
  eMessageFatal,
  eMessageError,
  eMessageMessage,
  eMessageLog,
  eMessageQuestion,
  eMessageWarning,
};

enum MessageReplyEnum {
  eMessageReplyOK,
  eMessageReplyYes,
  eMessageReplyNo,
  eMessageReplyFailed,
};

}  // namespace Message
}  // namespace OFX
