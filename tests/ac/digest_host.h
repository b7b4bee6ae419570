// The digest program's host: the number of messages reported so far.
#pragma once

extern int digest_messages;
