// A model moved by a physics body: the physics manager's instances and the
// dynamics spheres' carriers are made the same way.
#pragma once

struct QfpBodyObj;
class CModel;

// Loads the clump file into a new model named name (scale 1), gives its
// first atomic a frame of its own, which becomes the clump's frame too, and
// links that atomic to the body, so that each physics step moves the model.
// The model joins the game world and the body the game world's physics
// world (any free slot; awake, activated now). Null, with the model and the
// body destroyed, when the clump does not load (the model's message), has
// no atomic, there is no game world with a physics world, or that world has
// no free slot (a message naming its limit, for the first such body of the
// physics world only).
CModel* CreateBodyModel(const char* name, const char* clumpFile, QfpBodyObj* body, bool rayTestTarget);

// Says that the game world's physics world had no free slot for a body
// (its 'maxRegistered' limit), for the first such body of the physics world
// only: the bodies it refuses after that go without a word.
void ShowNoBodyRoom();

// Says that the physics world had no joint left for a lift or a door
// (its "Joints" limit), so that the piece does not fall without a word.
void ShowNoJointRoom();
