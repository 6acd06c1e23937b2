// The running room as instances and event dispatch see it: its speed, its
// physics world and its two instance lists.
#pragma once
#include "Object/Object_Instance.h"

class CPhysicsWorld;

class CRoom
{
  public:
    int m_speed = 30;
    CPhysicsWorld* m_pPhysicsWorld = nullptr; // owned
    InstanceList m_Active;                    // depth-ordered live instances
    InstanceList m_Deactive;                  // deactivated instances
};

// The room the game is in; null when there is none.
extern CRoom* Run_Room;
