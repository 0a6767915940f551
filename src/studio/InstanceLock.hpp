#pragma once
// Only one copy of the application works on a home folder: an exclusive flock on <home>/.app.lock,
// held for the life of the process (the system drops it however the process ends).
namespace ambrelle::InstanceLock {

// True once this process holds the lock; later calls answer true at once. False when another
// process holds it or the lock file cannot be opened (a lock that cannot be taken is not held).
bool acquire();
bool held();
// Tests: let go of the lock so another case can try again.
void releaseForTesting();

}  // namespace ambrelle::InstanceLock
