// The command table in dispatch order.
#include "dirwarden/commands/commandtable.h"

#include "dirwarden/commands/catcommand.h"
#include "dirwarden/commands/cp2tempnamcommand.h"
#include "dirwarden/commands/cpcommand.h"
#include "dirwarden/commands/effectivepermissionscommand.h"
#include "dirwarden/commands/excopycommand.h"
#include "dirwarden/commands/excreatedirectorycommand.h"
#include "dirwarden/commands/exinfocommand.h"
#include "dirwarden/commands/exremovecommand.h"
#include "dirwarden/commands/exrenamecommand.h"
#include "dirwarden/commands/extouchcommand.h"
#include "dirwarden/commands/filecommand.h"
#include "dirwarden/commands/fileexistscommand.h"
#include "dirwarden/commands/listcommand.h"
#include "dirwarden/commands/mkdircommand.h"
#include "dirwarden/commands/mv2tempnamcommand.h"
#include "dirwarden/commands/mvcommand.h"
#include "dirwarden/commands/permissions.h"
#include "dirwarden/commands/realpathcommand.h"
#include "dirwarden/commands/rmcommand.h"
#include "dirwarden/commands/rmdircommand.h"
#include "dirwarden/commands/sizecommand.h"
#include "dirwarden/commands/subtreecommand.h"
#include "dirwarden/commands/touchcommand.h"
#include "dirwarden/commands/treecommand.h"
#include "dirwarden/commands/unpackarchivecommand.h"

#include <new>

// Maps a table position to a freshly built command, which the caller owns and may delete through
// the base pointer because the root class has a virtual destructor. Each call constructs a new
// object, so operands and flags filled by one parse don't carry over to another. The nothrow form
// covers only the allocation of the object itself; whatever a constructor throws still reaches the
// caller.
Command* newCommand(std::size_t index) {
  switch (index) {
    case 0:
      return new (std::nothrow) CatCommand();
    case 1:
      return new (std::nothrow) CpCommand();
    case 2:
      return new (std::nothrow) MvCommand();
    case 3:
      return new (std::nothrow) TouchCommand();
    case 4:
      return new (std::nothrow) RmCommand();
    case 5:
      return new (std::nothrow) MkdirCommand();
    case 6:
      return new (std::nothrow) RmdirCommand();
    case 7:
      return new (std::nothrow) FileCommand();
    case 8:
      return new (std::nothrow) ListCommand();
    case 9:
      return new (std::nothrow) Cp2TempnamCommand();
    case 10:
      return new (std::nothrow) Mv2TempnamCommand();
    case 11:
      return new (std::nothrow) FileExistsCommand();
    // Unlike a command that merely sets flags, this one connects the panel database in its
    // constructor, so building the entry can fail before any word is parsed.
    case 12:
      return new (std::nothrow) Permissions();
    case 13:
      return new (std::nothrow) RealpathCommand();
    case 14:
      return new (std::nothrow) SubtreeCommand();
    case 15:
      return new (std::nothrow) SizeCommand();
    case 16:
      return new (std::nothrow) UnpackArchiveCommand();
    case 17:
      return new (std::nothrow) TreeCommand();
    // From here to the last case the command words begin with two dashes. This entry creates its
    // own Permissions object only in its parse, so constructing it opens no database connection.
    case 18:
      return new (std::nothrow) ExInfoCommand();
    case 19:
      return new (std::nothrow) EffectivePermissionsCommand();
    case 20:
      return new (std::nothrow) ExCopyCommand();
    case 21:
      return new (std::nothrow) ExRenameCommand();
    case 22:
      return new (std::nothrow) ExRemoveCommand();
    case 23:
      return new (std::nothrow) ExCreateDirectoryCommand();
    case 24:
      return new (std::nothrow) ExTouchCommand();
    // Valid positions run from 0 to commandCount - 1, so 24 is the last and 25 lands here. Null
    // therefore also means a bad index, and a new case needs the constant raised with it.
    default:
      return nullptr;
  }
}
