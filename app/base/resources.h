// The resource directory of the program (main.ui, icon, licence texts, stamp font).
#pragma once

#include <QString>

// The name of the marker file that the build puts beside the executables in the build tree.
// An install made by `cmake --install` never carries it.
inline constexpr char BUILD_TREE_MARKER[] = "velmora-build-tree.txt";

// Computes the resource directory: the folder of the running executable, where the build
// copies the resources (development run) and where the install puts them (packaged).
QString _resource_dir();
// The resource directory, computed once per process.
const QString& HERE();
// True when dir is the build tree's runtime folder (it holds BUILD_TREE_MARKER).
bool _is_build_tree(const QString& dir);
// True when the program runs from an install rather than from the build tree.
bool is_packaged();
