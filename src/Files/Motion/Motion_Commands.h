// Motion commands that move or turn one instance against the instances
// around it: bounce, move to contact, move outside, head towards a point,
// snap to a grid. "Free" means no solid instance overlaps, or with the
// all-instances switch no instance at all.
#pragma once

class CInstance;

void Command_MoveBounce(CInstance* self, bool advanced, bool allInstances);
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool allInstances);
void Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool allInstances);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// A grid of 0 or less leaves that axis alone.
void Command_MoveSnap(CInstance* self, float hgrid, float vgrid);
