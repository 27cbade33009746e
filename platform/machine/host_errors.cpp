/*
 * Turns host failures into Win32 codes, from an errno value, a missing path or the exception in
 * flight. Code inside an emulated call throws, and guarded() catches whatever escapes and asks
 * codeOfCurrentException() for the last error to set.
 */
#include "platform/machine/host_errors.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

namespace platform {

DWORD win32FromErrno(int error) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EBUSY:
        case ETXTBSY: return ERROR_SHARING_VIOLATION;
        case ENOSPC: return ERROR_DISK_FULL;
        case EROFS: return ERROR_WRITE_PROTECT;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
        case ENOTSUP: return ERROR_NOT_SUPPORTED;
        default: return ERROR_INVALID_FUNCTION;
    }
}

DWORD missingPathError(const std::filesystem::path& hostPath) {
    std::error_code ignored;
    // For /a/b/c the directory asked about is /a/b. The error_code overload does not throw for a
    // failed lookup, which counts as no directory and gives 3.
    return std::filesystem::is_directory(hostPath.parent_path(), ignored) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD codeOfCurrentException() {
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type; with
        // none in flight this would end the process.
        throw;
    } catch (const Win32Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::system_error& e) {
        return win32FromErrno(e.code().value());
    } catch (const std::invalid_argument&) {
        return ERROR_INVALID_NAME;
    } catch (const std::runtime_error&) {
        return ERROR_PATH_NOT_FOUND;  // no machine root: none of its drives are there
    } catch (...) {
        return ERROR_INVALID_FUNCTION;
    }
}

}  // namespace platform
