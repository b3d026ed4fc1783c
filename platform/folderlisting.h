#pragma once
#include <QByteArray>
#include <cstdint>

// Identity of an opened folder, the same for every path or link that leads to it.
struct FolderId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderId&) const = default;
};

// One listing of a folder, in the order the file system gives its entries
// (hidden ones included, "." and ".." too). Names are the raw bytes on disk.
class FolderListing {
public:
    struct Entry {
        QByteArray name;
        // A link counts as what it leads to; a dangling link is not a folder.
        bool isDirectory = false;
    };

    // path is handed to the file system byte for byte.
    explicit FolderListing(const QByteArray& path);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    // False when the folder cannot be listed (gone, not a folder, access denied ...).
    bool isOpen() const { return dir_ != nullptr; }
    FolderId id() const { return id_; }
    // The next entry; false at the end of the listing or when it fails part way.
    bool next(Entry& entry);
    void close();

private:
    void* dir_ = nullptr;
    FolderId id_;
};
