#pragma once

#include "store/history/HistoryModel.h"

#include <optional>
#include <string>

namespace tessaly::sync {

// The next row a push loop sends: the newest of the category that carries a push mark, is not
// private, not larger than the upload limit and of a kind that is synchronised (text, image,
// file). Rows of other kinds keep their mark without holding back older rows.
std::optional<HistoryModel> nextMarkedRow(const std::string& category);

}  // namespace tessaly::sync
