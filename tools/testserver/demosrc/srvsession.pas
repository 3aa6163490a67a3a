unit srvsession;

// Demo source of the stand-in's profiler unit srvsession.

interface

implementation




























































































procedure TSessionManager.CreateSession;
begin
  // body of TSessionManager.CreateSession
end;













procedure TSessionManager.FindSession;
begin
  // body of TSessionManager.FindSession
end;













procedure TSessionManager.ExpireSessions;
begin
  // body of TSessionManager.ExpireSessions
end;













procedure TUserContext.Login;
begin
  // body of TUserContext.Login
end;













procedure TUserContext.CheckRight;
begin
  // body of TUserContext.CheckRight
end;





































end.
