/* ntfs-edit: changes an unmounted NTFS image through libntfs-3g, without FUSE or root, to make
 * scenes for the deleted-file engine: folders, files copied in (whole, in one-cluster pieces,
 * or behind a sparse hole) and files deleted again.
 *
 * usage: ntfs-edit IMAGE COMMAND...
 *   mkdir PATH                      create a folder (its parent must exist)
 *   put HOST PATH                   copy the host file HOST into PATH
 *   put-sparse HOST PATH HOLE       the same, HOST's bytes starting at offset HOLE after a hole
 *   put-fragmented HOST PATH        copy HOST one cluster at a time, reserving the cluster after
 *                                   each piece, so that every cluster is a run of its own (the
 *                                   reserved clusters belong to no file)
 *   link PATH NEWPATH               give the file PATH a further name (a hard link)
 *   mkdir-compressed PATH           create a folder whose new files are stored compressed
 *   fragment-mft FOLDER PIECES      create empty files in FOLDER (which must exist) until the
 *                                   master file table lies in PIECES runs, reserving the
 *                                   cluster after the table's end each time it grows, so that
 *                                   every growth is a run of its own (enough runs no longer fit
 *                                   in record 0 and are split over extension records)
 *   rm PATH                         delete a file
 *   rm-windows PATH                 delete a file the way Windows does: the in-use flag of its
 *                                   base record and of each extension record is cleared and
 *                                   everything else (attributes, clusters, the folder's entry)
 *                                   is left in place
 * Paths inside the image are absolute, with '/'. Commands run in order; the first failure
 * stops the tool with exit status 1. */
#define HAVE_SYS_STAT_H 1
#define HAVE_SYS_TYPES_H 1
#include <stdarg.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/lcnalloc.h>
#include <ntfs-3g/security.h>
#include <ntfs-3g/types.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Splits "/a/b/c" into the parent "/a/b" (or "/") and the name "c". */
static int SplitPath(const char* path, char* parent, size_t parentSize, const char** name) {
    const char* slash = strrchr(path, '/');
    if (path[0] != '/' || slash == NULL || slash[1] == '\0') {
        return -1;
    }
    size_t length = (size_t)(slash - path);
    if (length == 0) {
        length = 1;
    }
    if (length >= parentSize) {
        return -1;
    }
    memcpy(parent, path, length);
    parent[length] = '\0';
    *name = slash + 1;
    return 0;
}

static ntfs_inode* Create(ntfs_volume* vol, const char* path, mode_t type) {
    char parent[4096];
    const char* name = NULL;
    if (SplitPath(path, parent, sizeof parent, &name) != 0) {
        return NULL;
    }
    ntfs_inode* dir = ntfs_pathname_to_inode(vol, NULL, parent);
    if (dir == NULL) {
        return NULL;
    }
    ntfschar* uname = NULL;
    const int ulen = ntfs_mbstoucs(name, &uname);
    ntfs_inode* ni =
        ulen < 0 ? NULL : ntfs_create(dir, const_cpu_to_le32(0), uname, (u8)ulen, type);
    free(uname);
    ntfs_inode_close(dir);
    return ni;
}

/* Writes `count` bytes at `offset` in full. */
static int WriteAll(ntfs_attr* na, s64 offset, const unsigned char* data, s64 count) {
    s64 done = 0;
    while (done < count) {
        const s64 n = ntfs_attr_pwrite(na, offset + done, count - done, data + done);
        if (n <= 0) {
            return -1;
        }
        done += n;
    }
    return 0;
}

/* An open host file and the image file it is copied into. */
struct Copy {
    FILE* host;
    ntfs_inode* ni;
    ntfs_attr* na;
    s64 at;
};

static int OpenCopy(ntfs_volume* vol, const char* host, const char* path, s64 start,
                    struct Copy* copy) {
    memset(copy, 0, sizeof *copy);
    copy->at = start;
    copy->host = fopen(host, "rb");
    copy->ni = copy->host ? Create(vol, path, S_IFREG) : NULL;
    copy->na = copy->ni ? ntfs_attr_open(copy->ni, AT_DATA, AT_UNNAMED, 0) : NULL;
    return copy->na == NULL ? -1 : 0;
}

/* Copies the next piece (at most `limit` bytes); 1 when something was copied, 0 at the end. */
static int CopyPiece(struct Copy* copy, size_t limit) {
    static unsigned char buffer[1 << 20];
    if (limit > sizeof buffer) {
        limit = sizeof buffer;
    }
    const size_t got = fread(buffer, 1, limit, copy->host);
    if (got == 0) {
        return ferror(copy->host) ? -1 : 0;
    }
    if (WriteAll(copy->na, copy->at, buffer, (s64)got) != 0) {
        return -1;
    }
    copy->at += (s64)got;
    return 1;
}

static int CloseCopy(struct Copy* copy) {
    int rc = 0;
    if (copy->na)
        ntfs_attr_close(copy->na);
    if (copy->ni && ntfs_inode_close(copy->ni) != 0)
        rc = -1;
    if (copy->host)
        fclose(copy->host);
    return rc;
}

static int Put(ntfs_volume* vol, const char* host, const char* path, s64 hole) {
    struct Copy copy;
    int rc = OpenCopy(vol, host, path, hole, &copy);
    int more = 1;
    while (rc == 0 && more > 0) {
        more = CopyPiece(&copy, 1 << 20);
        if (more < 0)
            rc = -1;
    }
    return CloseCopy(&copy) != 0 ? -1 : rc;
}

/* The last cluster the attribute occupies, or -1. */
static LCN LastLcn(ntfs_attr* na) {
    if (ntfs_attr_map_whole_runlist(na) != 0 || na->rl == NULL) {
        return -1;
    }
    LCN last = -1;
    for (runlist_element* rl = na->rl; rl->length != 0; ++rl) {
        if (rl->lcn >= 0) {
            last = rl->lcn + rl->length - 1;
        }
    }
    return last;
}

static int PutFragmented(ntfs_volume* vol, const char* host, const char* path) {
    struct Copy copy;
    int rc = OpenCopy(vol, host, path, 0, &copy);
    int more = 1;
    while (rc == 0 && more > 0) {
        more = CopyPiece(&copy, vol->cluster_size);
        if (more < 0) {
            rc = -1;
        } else if (more > 0) {
            /* Take the next cluster away, so the next piece has to go elsewhere. */
            const LCN last = LastLcn(copy.na);
            if (last >= 0 && last + 1 < vol->nr_clusters) {
                free(ntfs_cluster_alloc(vol, 0, 1, last + 1, DATA_ZONE));
            }
        }
    }
    return CloseCopy(&copy) != 0 ? -1 : rc;
}

/* The number of runs of the attribute, or -1. */
static int RunCount(ntfs_attr* na) {
    if (ntfs_attr_map_whole_runlist(na) != 0 || na->rl == NULL) {
        return -1;
    }
    int count = 0;
    for (runlist_element* rl = na->rl; rl->length != 0; ++rl) {
        ++count;
    }
    return count;
}

static int FragmentMft(ntfs_volume* vol, const char* folder, int pieces) {
    char path[4096];
    s64 allocated = vol->mft_na->allocated_size;
    for (int i = 0; i < 1000000 && RunCount(vol->mft_na) < pieces; ++i) {
        snprintf(path, sizeof path, "%s/f%d", folder, i);
        ntfs_inode* ni = Create(vol, path, S_IFREG);
        if (ni == NULL || ntfs_inode_close(ni) != 0) {
            return -1;
        }
        if (vol->mft_na->allocated_size != allocated) {
            allocated = vol->mft_na->allocated_size;
            const LCN last = LastLcn(vol->mft_na);
            if (last >= 0 && last + 1 < vol->nr_clusters) {
                free(ntfs_cluster_alloc(vol, 0, 1, last + 1, DATA_ZONE));
            }
        }
    }
    return RunCount(vol->mft_na) >= pieces ? 0 : -1;
}

static int Mkdir(ntfs_volume* vol, const char* path) {
    ntfs_inode* ni = Create(vol, path, S_IFDIR);
    return ni == NULL || ntfs_inode_close(ni) != 0 ? -1 : 0;
}

/* The folder that is to hold `path`'s last name, and that name in UTF-16; 0 when both were
 * found (the caller closes the folder and frees the name). */
static int FolderAndName(ntfs_volume* vol, const char* path, ntfs_inode** dir, ntfschar** uname,
                         int* ulen) {
    char parent[4096];
    const char* name = NULL;
    *dir = NULL;
    *uname = NULL;
    if (SplitPath(path, parent, sizeof parent, &name) != 0) {
        return -1;
    }
    *dir = ntfs_pathname_to_inode(vol, NULL, parent);
    *ulen = ntfs_mbstoucs(name, uname);
    return *dir != NULL && *ulen >= 0 ? 0 : -1;
}

static int Link(ntfs_volume* vol, const char* path, const char* newPath) {
    ntfs_inode* dir = NULL;
    ntfschar* uname = NULL;
    int ulen = 0;
    ntfs_inode* ni = ntfs_pathname_to_inode(vol, NULL, path);
    int rc = -1;
    if (FolderAndName(vol, newPath, &dir, &uname, &ulen) == 0 && ni != NULL) {
        rc = ntfs_link(ni, dir, uname, (u8)ulen);
    }
    free(uname);
    if (dir != NULL && ntfs_inode_close(dir) != 0)
        rc = -1;
    if (ni != NULL && ntfs_inode_close(ni) != 0)
        rc = -1;
    return rc;
}

static int MkdirCompressed(ntfs_volume* vol, const char* path) {
    ntfs_inode* ni = Create(vol, path, S_IFDIR);
    if (ni == NULL) {
        return -1;
    }
    const le32 attributes = const_cpu_to_le32(0x00000810); /* directory, compressed */
    const int rc = ntfs_set_ntfs_attrib(ni, (const char*)&attributes, sizeof attributes, 0);
    return ntfs_inode_close(ni) != 0 || rc != 0 ? -1 : 0;
}

/* Records whose in-use flag is cleared when the volume is closed: byte offsets in the image. */
static s64 g_pendingClears[4096];
static int g_pendingCount = 0;

static int QueueClear(ntfs_volume* vol, MFT_REF mref) {
    const s64 position = (s64)MREF(mref) * vol->mft_record_size;
    const VCN vcn = position >> vol->cluster_size_bits;
    const LCN lcn = ntfs_attr_vcn_to_lcn(vol->mft_na, vcn);
    if (lcn < 0 || g_pendingCount >= (int)(sizeof g_pendingClears / sizeof g_pendingClears[0])) {
        return -1;
    }
    g_pendingClears[g_pendingCount++] =
        (lcn << vol->cluster_size_bits) + (position & (vol->cluster_size - 1));
    return 0;
}

static int RemoveWindowsStyle(ntfs_volume* vol, const char* path) {
    ntfs_inode* ni = ntfs_pathname_to_inode(vol, NULL, path);
    if (ni == NULL) {
        return -1;
    }
    int rc = ntfs_inode_attach_all_extents(ni) != 0 ? -1 : QueueClear(vol, ni->mft_no);
    for (int i = 0; rc == 0 && i < ni->nr_extents; ++i) {
        rc = QueueClear(vol, ni->extent_nis[i]->mft_no);
    }
    ntfs_inode_close(ni);
    return rc;
}

/* The flags word lies in the record's first 512 bytes, before any update sequence slot. */
static int ApplyClears(const char* image) {
    FILE* f = fopen(image, "r+b");
    if (f == NULL) {
        return -1;
    }
    int rc = 0;
    for (int i = 0; rc == 0 && i < g_pendingCount; ++i) {
        unsigned char flags[2];
        const long at = (long)(g_pendingClears[i] + 0x16);
        if (fseek(f, at, SEEK_SET) != 0 || fread(flags, 1, 2, f) != 2) {
            rc = -1;
            break;
        }
        flags[0] &= (unsigned char)~0x01;
        if (fseek(f, at, SEEK_SET) != 0 || fwrite(flags, 1, 2, f) != 2) {
            rc = -1;
        }
    }
    return fclose(f) != 0 ? -1 : rc;
}

static int Remove(ntfs_volume* vol, const char* path) {
    ntfs_inode* dir = NULL;
    ntfschar* uname = NULL;
    int ulen = 0;
    ntfs_inode* ni = ntfs_pathname_to_inode(vol, NULL, path);
    int rc = -1;
    if (FolderAndName(vol, path, &dir, &uname, &ulen) == 0 && ni != NULL) {
        /* ntfs_delete closes both inodes, whatever its result. */
        rc = ntfs_delete(vol, path, ni, dir, uname, (u8)ulen);
        ni = dir = NULL;
    }
    if (ni)
        ntfs_inode_close(ni);
    if (dir)
        ntfs_inode_close(dir);
    free(uname);
    return rc;
}

static int Usage(const char* program) {
    fprintf(stderr,
            "usage: %s IMAGE COMMAND...\n"
            "  mkdir PATH | put HOST PATH | put-sparse HOST PATH HOLE |\n"
            "  put-fragmented HOST PATH | link PATH NEWPATH | mkdir-compressed PATH |\n"
            "  fragment-mft FOLDER PIECES | rm PATH |\n"
            "  rm-windows PATH\n",
            program);
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage(argv[0]);
    }
    ntfs_volume* vol = ntfs_mount(argv[1], NTFS_MNT_NONE);
    if (vol == NULL) {
        perror(argv[1]);
        return 1;
    }
    NVolSetCompression(vol); /* files in a compressed folder are written compressed */
    int rc = 0;
    int i = 2;
    while (rc == 0 && i < argc) {
        const char* command = argv[i];
        const int left = argc - i - 1;
        if (strcmp(command, "mkdir") == 0 && left >= 1) {
            rc = Mkdir(vol, argv[i + 1]);
            i += 2;
        } else if (strcmp(command, "put") == 0 && left >= 2) {
            rc = Put(vol, argv[i + 1], argv[i + 2], 0);
            i += 3;
        } else if (strcmp(command, "put-sparse") == 0 && left >= 3) {
            rc = Put(vol, argv[i + 1], argv[i + 2], atoll(argv[i + 3]));
            i += 4;
        } else if (strcmp(command, "put-fragmented") == 0 && left >= 2) {
            rc = PutFragmented(vol, argv[i + 1], argv[i + 2]);
            i += 3;
        } else if (strcmp(command, "fragment-mft") == 0 && left >= 2) {
            rc = FragmentMft(vol, argv[i + 1], atoi(argv[i + 2]));
            i += 3;
        } else if (strcmp(command, "link") == 0 && left >= 2) {
            rc = Link(vol, argv[i + 1], argv[i + 2]);
            i += 3;
        } else if (strcmp(command, "mkdir-compressed") == 0 && left >= 1) {
            rc = MkdirCompressed(vol, argv[i + 1]);
            i += 2;
        } else if (strcmp(command, "rm-windows") == 0 && left >= 1) {
            rc = RemoveWindowsStyle(vol, argv[i + 1]);
            i += 2;
        } else if (strcmp(command, "rm") == 0 && left >= 1) {
            rc = Remove(vol, argv[i + 1]);
            i += 2;
        } else {
            ntfs_umount(vol, FALSE);
            return Usage(argv[0]);
        }
        if (rc != 0) {
            fprintf(stderr, "ntfs-edit: %s failed\n", command);
        }
    }
    if (ntfs_umount(vol, FALSE) != 0) {
        rc = -1;
    }
    if (rc == 0 && ApplyClears(argv[1]) != 0) {
        fprintf(stderr, "ntfs-edit: clearing in-use flags failed\n");
        rc = -1;
    }
    return rc == 0 ? 0 : 1;
}
