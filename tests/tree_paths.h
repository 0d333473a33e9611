#pragma once
// Where the tests find the checkout's files (pictures, pages, the README) and
// the built programs. The build records the folders it was made from and
// into; a copy of both elsewhere (run by another user, say, who cannot reach
// the original) names its own folders with KAMOJIRA_TEST_SOURCES and
// KAMOJIRA_TEST_BUILD, and every path the build recorded under one of them
// is taken from there instead.
#include <QByteArray>
#include <QString>
#include <utility>

namespace tree_paths {

inline QString Path(const char* recorded) {
  const QString path = QString::fromLocal8Bit(recorded);
  // The build tree first: it usually lies inside the checkout.
  for (const auto& [folder, variable] : {std::pair{KAMOJIRA_BUILD_TREE, "KAMOJIRA_TEST_BUILD"},
                                         std::pair{KAMOJIRA_SOURCE_TREE, "KAMOJIRA_TEST_SOURCES"}}) {
    const QString from = QString::fromLocal8Bit(folder);
    const QByteArray to = qgetenv(variable);
    if (to.isEmpty() || !path.startsWith(from)) continue;
    if (path.size() == from.size() || path[from.size()] == u'/')
      return QString::fromLocal8Bit(to) + path.mid(from.size());
  }
  return path;
}

}  // namespace tree_paths
