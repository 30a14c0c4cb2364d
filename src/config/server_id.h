// The two servers, by name: what a server's owner, its layout and its notices are told apart by.
#pragma once

enum class ServerId { Apache = 0, MySQL = 1 };
