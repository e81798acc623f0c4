window.YTD.tweets.part0 = [
  {
    "tweet" : { "id" : "0", "entities" : { } }
  },
  {
    "tweet" : { "id" : "1", "entities" : { } }
  },
  {
    "tweet" : { "id" : "2", "entities" : { } 